#include "ui/TForm5.h"

#include "texts/ResourceLocalizer.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>

namespace kalmira {

TForm5::TForm5(QWidget* parent) : QDialog(parent)
{
    setObjectName("TForm5");
    setWindowTitle(QString::fromUtf8("Nastavení zvuků"));
    setFixedSize(398, 256);
    move(192, 107);

    voicecheckbox = new QCheckBox(this);
    voicecheckbox->setObjectName("voicecheckbox");
    voicecheckbox->setGeometry(152, 40, 160, 17);

    kalmirasoundschk = new QCheckBox(this);
    kalmirasoundschk->setObjectName("kalmirasoundschk");
    kalmirasoundschk->setGeometry(152, 72, 160, 17);
    connect(kalmirasoundschk, &QCheckBox::toggled, this, [this] { runHandler([this] { kalmirasoundschkClick(); }); });

    sndvoltrackbar = new QSlider(Qt::Horizontal, this);
    sndvoltrackbar->setObjectName("sndvoltrackbar");
    sndvoltrackbar->setGeometry(120, 104, 150, 45);
    sndvoltrackbar->setRange(0, 100);
    sndvoltrackbar->setTickPosition(QSlider::TicksBelow);
    sndvoltrackbar->setTickInterval(10);
    sndvoltrackbar->setPageStep(10);
    connect(sndvoltrackbar, &QSlider::valueChanged, this, [this] { runHandler([this] { sndvoltrackbarChange(); }); });

    okbitbtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QString(), this);
    okbitbtn->setObjectName("okbitbtn");
    okbitbtn->setGeometry(104, 176, 75, 25);
    okbitbtn->setDefault(true);
    connect(okbitbtn, &QPushButton::clicked, this, &QDialog::accept);

    cancelbitbtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QString(), this);
    cancelbitbtn->setObjectName("cancelbitbtn");
    cancelbitbtn->setGeometry(224, 176, 75, 25);
    connect(cancelbitbtn, &QPushButton::clicked, this, &QDialog::reject);

    sndvolstatic = new QLabel(this);
    sndvolstatic->setObjectName("sndvolstatic");
    sndvolstatic->setGeometry(152, 136, 120, 17);
    sndvolstatic->setBuddy(sndvoltrackbar);

    setTabOrder(voicecheckbox, kalmirasoundschk);
    setTabOrder(kalmirasoundschk, sndvoltrackbar);
    setTabOrder(sndvoltrackbar, okbitbtn);
    setTabOrder(okbitbtn, cancelbitbtn);

    runHandler([this] { FormCreate(); });
}

void TForm5::FormCreate()
{
    setWindowTitle(toQ(text(21)));
    voicecheckbox->setText(toQ(text(22)));
    kalmirasoundschk->setText(toQ(text(39)));
    sndvolstatic->setText(toQ(text(28)));
    okbitbtn->setText(toQ(text(7)));
    cancelbitbtn->setText(toQ(text(8)));
    // The slider's label is beside it, not named by it: say which it is.
    QString volumeName = toQ(text(28));
    sndvoltrackbar->setAccessibleName(volumeName.remove('&'));
}

void TForm5::sndvoltrackbarChange()
{
    soundVolume = sndvoltrackbar->value() * 100 - 10000;
    // Only a move the user makes is heard; setting the slider on opening is not.
    if (isActiveWindow())
        snd({1000}, 100, 1);
}

void TForm5::kalmirasoundschkClick() { sndvoltrackbar->setEnabled(kalmirasoundschk->isChecked()); }

} // namespace kalmira
