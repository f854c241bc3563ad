#include "ui/TAboutbox.h"

#include "texts/ResourceLocalizer.h"
#include "ui/QtText.h"

#include <QFrame>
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
    setFixedSize(298, 213);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    Panel1->setGeometry(8, 8, 281, 161);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setGeometry(8, 8, 65, 57);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(programIcon());

    ProductName = new QLabel(Panel1);
    ProductName->setObjectName("ProductName");
    ProductName->move(88, 16);

    Version = new QLabel(Panel1);
    Version->setObjectName("Version");
    Version->move(88, 40);

    fixedLabel = new QLabel("Talking BASIC runtime for blind users", Panel1);
    fixedLabel->setObjectName("Copyright");
    fixedLabel->move(8, 80);

    Comments = new QLabel(Panel1);
    Comments->setObjectName("Comments");
    Comments->setWordWrap(true);
    Comments->setGeometry(8, 104, 265, 49);

    OKButton = new QPushButton(this);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(111, 180, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TAboutbox::FormCreate()
{
    setWindowTitle(toQ(text(36)));
    ProductName->setText(toQ(text(1)));
    ProductName->adjustSize();
    Version->setText(toQ(text(37) + " " + programVersion));
    Version->adjustSize();
    fixedLabel->adjustSize();
    OKButton->setText(toQ(text(7)));
    ProgramIcon->setAccessibleName(toQ(text(1)));
    Panel1->setAccessibleName(toQ(text(36)));
}

} // namespace kalmira
