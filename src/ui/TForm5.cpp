#include "ui/TForm5.h"

#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "texts/ResourceLocalizer.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

namespace kalmira {

TForm5::TForm5(QWidget* parent) : QDialog(parent)
{
    setObjectName("TForm5");
    setWindowTitle(QString::fromUtf8("Nastavení zvuků"));
    // The designed size at the default font; the layout below lets the
    // dialog grow past it for a larger font or a longer caption.
    resize(398, 256);
    move(192, 107);

    voicecheckbox = new QCheckBox(this);
    voicecheckbox->setObjectName("voicecheckbox");

    kalmirasoundschk = new QCheckBox(this);
    kalmirasoundschk->setObjectName("kalmirasoundschk");
    connect(kalmirasoundschk, &QCheckBox::toggled, this,
            [this] { runHandler([this] { kalmirasoundschkClick(); }); });

    sndvoltrackbar = new QSlider(Qt::Horizontal, this);
    sndvoltrackbar->setObjectName("sndvoltrackbar");
    // The designed width is the least it gets; it shows no text, so a
    // larger font asks nothing more of it.
    sndvoltrackbar->setMinimumWidth(150);
    sndvoltrackbar->setRange(0, 100);
    sndvoltrackbar->setTickPosition(QSlider::TicksBelow);
    sndvoltrackbar->setTickInterval(10);
    sndvoltrackbar->setPageStep(10);
    connect(sndvoltrackbar, &QSlider::valueChanged, this,
            [this] { runHandler([this] { sndvoltrackbarChange(); }); });

    okbitbtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QString(), this);
    okbitbtn->setObjectName("okbitbtn");
    okbitbtn->setDefault(true);
    connect(okbitbtn, &QPushButton::clicked, this, &QDialog::accept);

    cancelbitbtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QString(), this);
    cancelbitbtn->setObjectName("cancelbitbtn");
    connect(cancelbitbtn, &QPushButton::clicked, this, &QDialog::reject);

    sndvolstatic = new QLabel(this);
    sndvolstatic->setObjectName("sndvolstatic");
    sndvolstatic->setBuddy(sndvoltrackbar);

    // The check boxes, the slider and the slider's label under it in a
    // column, above the two buttons, all centred. The columns of the two
    // buttons and of the gap between them make the column's width, and the
    // empty rows and columns around keep the designed proportions of the
    // free space. The designed sizes are floors of the rows and columns, not
    // of the controls, so that a larger font or a longer caption still
    // widens a control past them.
    auto* controls = new QVBoxLayout;
    controls->addWidget(voicecheckbox);
    controls->addWidget(kalmirasoundschk);
    controls->addWidget(sndvoltrackbar);
    controls->addWidget(sndvolstatic);
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(0);
    grid->addLayout(controls, 1, 1, 1, 3);
    grid->addWidget(okbitbtn, 3, 1);
    grid->addWidget(cancelbitbtn, 3, 3);
    grid->setColumnMinimumWidth(1, 75);
    grid->setColumnMinimumWidth(2, 45);
    grid->setColumnMinimumWidth(3, 75);
    grid->setRowMinimumHeight(3, 25);
    grid->setColumnStretch(0, 104);
    grid->setColumnStretch(4, 99);
    grid->setRowStretch(0, 40);
    grid->setRowStretch(2, 27);
    grid->setRowStretch(4, 55);

    setTabOrder(voicecheckbox, kalmirasoundschk);
    setTabOrder(kalmirasoundschk, sndvoltrackbar);
    setTabOrder(sndvoltrackbar, okbitbtn);
    setTabOrder(okbitbtn, cancelbitbtn);

    runHandler([this] { FormCreate(); });
}

void TForm5::FormCreate()
{
    setWindowTitle(toQ(text(TextId::soundsCaption)));
    voicecheckbox->setText(toQ(text(TextId::useVoice)));
    kalmirasoundschk->setText(toQ(text(TextId::kalmiraSounds)));
    sndvolstatic->setText(toQ(text(TextId::soundVolumeLabel)));
    okbitbtn->setText(toQ(text(TextId::ok)));
    cancelbitbtn->setText(toQ(text(TextId::cancel)));
    // The slider's label is beside it, not named by it: say which it is.
    QString volumeName = toQ(text(TextId::soundVolumeLabel));
    sndvoltrackbar->setAccessibleName(volumeName.remove('&'));
}

void TForm5::sndvoltrackbarChange()
{
    soundVolume = sndvoltrackbar->value() * 100 - 10000;
    // Only a move the user makes is heard; setting the slider on opening is not.
    if (isActiveWindow())
        snd({1000}, 100, 1);
}

void TForm5::kalmirasoundschkClick()
{
    sndvoltrackbar->setEnabled(kalmirasoundschk->isChecked());
}

} // namespace kalmira
