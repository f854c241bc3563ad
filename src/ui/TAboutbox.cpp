#include "ui/TAboutbox.h"

#include "texts/ResourceLocalizer.h"
#include "ui/QtText.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace kalmira {
namespace {

// A braille cell of six raised dots on the notetaker's yellow, 32 × 32 in a
// handful of colours.
QPixmap programIcon()
{
    QPixmap icon(32, 32);
    icon.fill(QColor(255, 255, 0));
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 3; ++row)
            painter.drawEllipse(QPoint(11 + column * 10, 7 + row * 9), 3, 3);
    return icon;
}

} // namespace

TAboutbox::TAboutbox(QWidget* parent) : QDialog(parent)
{
    setObjectName("TAboutbox");
    setWindowTitle("Aboutbox");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setFixedSize(65, 57);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(programIcon());

    ProductName = new QLabel(Panel1);
    ProductName->setObjectName("ProductName");

    Version = new QLabel(Panel1);
    Version->setObjectName("Version");

    fixedLabel = new QLabel("Talking BASIC runtime for blind users", Panel1);
    fixedLabel->setObjectName("Copyright");

    Comments = new QLabel(Panel1);
    Comments->setObjectName("Comments");
    Comments->setWordWrap(true);

    OKButton = new QPushButton(this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // In the panel: the icon with the name and the version beside it, then
    // the fixed line and the comments across the panel. Under the panel the
    // button, centred.
    auto* panelGrid = new QGridLayout(Panel1);
    panelGrid->setContentsMargins(8, 8, 8, 8);
    panelGrid->setHorizontalSpacing(15);
    panelGrid->addWidget(ProgramIcon, 0, 0, 2, 1, Qt::AlignTop);
    panelGrid->addWidget(ProductName, 0, 1, Qt::AlignBottom);
    panelGrid->addWidget(Version, 1, 1, Qt::AlignTop);
    panelGrid->addWidget(fixedLabel, 2, 0, 1, 2);
    panelGrid->addWidget(Comments, 3, 0, 1, 2);
    panelGrid->setColumnStretch(1, 1);
    panelGrid->setRowStretch(3, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(OKButton);
    buttonRow->addStretch();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(11);
    column->addWidget(Panel1, 1);
    column->addLayout(buttonRow);

    FormCreate();
    keepOneSize();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TAboutbox::showEvent(QShowEvent* event)
{
    // The font may have changed since the last showing.
    keepOneSize();
    QDialog::showEvent(event);
}

void TAboutbox::keepOneSize()
{
    // The box has a dialog border, which the user cannot resize: it keeps
    // its designed size, or the larger one its captions need in the current
    // font and language.
    setFixedSize(QSize(298, 213).expandedTo(layout()->totalMinimumSize()));
}

void TAboutbox::FormCreate()
{
    setWindowTitle(toQ(text(TextId::aboutCaption)));
    ProductName->setText(toQ(text(TextId::productName)));
    Version->setText(toQ(text(TextId::version) + " " + programVersion));
    OKButton->setText(toQ(text(TextId::ok)));
    ProgramIcon->setAccessibleName(toQ(text(TextId::productName)));
    Panel1->setAccessibleName(toQ(text(TextId::aboutCaption)));
}

} // namespace kalmira
