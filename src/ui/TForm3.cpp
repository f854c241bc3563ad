#include "ui/TForm3.h"

#include "shell/Settings.h"
#include "texts/ResourceLocalizer.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kalmira {

TForm3::TForm3(QWidget* parent) : QDialog(parent)
{
    setObjectName("TForm3");
    setWindowTitle(QString::fromUtf8("Nastavení prostředí"));
    // The designed size at the default font; the layout below lets the
    // dialog grow past it for a larger font or a longer caption.
    resize(481, 315);
    move(192, 107);

    languagergroup = new QGroupBox("Jazyk", this);
    languagergroup->setObjectName("languagergroup");
    auto* layout = new QVBoxLayout(languagergroup);
    buttons_ = new QButtonGroup(this);
    buttons_->setExclusive(true);
    // The controls are made in their tab order, the group's buttons, OK,
    // Cancel: Qt 6.4's setTabOrder leaves the order alone when asked to put a
    // control after the last one of the window's chain, as these would be.
    std::vector<LanguageItem> languages;
    TResourceLocalizer::ListLanguages(languages);
    for (std::size_t i = 0; i < languages.size(); ++i) {
        auto* button = new QRadioButton(toQ(languages[i].name), languagergroup);
        button->setObjectName(QString("language%1").arg(i));
        layout->addWidget(button);
        buttons_->addButton(button, static_cast<int>(i));
        bases_.push_back(languages[i].base);
    }

    okbitbtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QString(), this);
    okbitbtn->setObjectName("okbitbtn");
    okbitbtn->setDefault(true);
    connect(okbitbtn, &QPushButton::clicked, this, &QDialog::accept);

    cancelbitbtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                   QString::fromUtf8("Zrušit"), this);
    cancelbitbtn->setObjectName("cancelbitbtn");
    connect(cancelbitbtn, &QPushButton::clicked, this, &QDialog::reject);

    // The group above the two buttons, centred. The columns of the two
    // buttons and of the gap between them make the group's width, and the
    // empty rows and columns around keep the designed proportions of the
    // free space. The designed sizes are floors of the rows and columns, not
    // of the controls, so that a larger font or a longer caption still
    // widens a control past them.
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(0);
    grid->addWidget(languagergroup, 1, 1, 1, 3);
    grid->addWidget(okbitbtn, 3, 1);
    grid->addWidget(cancelbitbtn, 3, 3);
    grid->setColumnMinimumWidth(1, 75);
    grid->setColumnMinimumWidth(2, 37);
    grid->setColumnMinimumWidth(3, 75);
    grid->setRowMinimumHeight(1, 105);
    grid->setRowMinimumHeight(3, 25);
    grid->setColumnStretch(0, 136);
    grid->setColumnStretch(4, 158);
    grid->setRowStretch(0, 40);
    grid->setRowStretch(2, 39);
    grid->setRowStretch(4, 106);

    connect(buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            runHandler([this] { languagergroupClick(); });
    });

    runHandler([this] { FormCreate(); });
}

int TForm3::itemIndex() const
{
    return buttons_->checkedId();
}

int TForm3::itemCount() const
{
    return static_cast<int>(bases_.size());
}

QRadioButton* TForm3::item(int index) const
{
    return qobject_cast<QRadioButton*>(buttons_->button(index));
}

void TForm3::setItemIndex(int index)
{
    if (index < -1)
        index = -1;
    if (index >= itemCount())
        index = itemCount() - 1;
    if (index == itemIndex())
        return;
    if (index < 0) {
        // An exclusive group cannot be emptied by unchecking its button.
        buttons_->setExclusive(false);
        buttons_->checkedButton()->setChecked(false);
        buttons_->setExclusive(true);
        return;
    }
    buttons_->button(index)->setChecked(true);
}

void TForm3::FormCreate()
{
    setItemIndex(0);
    readLanguage();
    caption();
}

void TForm3::languagergroupClick()
{
    const int index = itemIndex();
    if (index >= 0)
        languageBase = bases_[static_cast<std::size_t>(index)];
    caption();
}

void TForm3::caption()
{
    setWindowTitle(toQ(text(TextId::environmentCaption)));
    languagergroup->setTitle(toQ(text(TextId::languageGroup)));
    okbitbtn->setText(toQ(text(TextId::ok)));
    cancelbitbtn->setText(toQ(text(TextId::cancel)));
}

} // namespace kalmira
