#include "ui/TForm4.h"

#include "speech/Speech.h"
#include "speech/VoiceSettings.h"
#include "texts/ResourceLocalizer.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/ScreenReader.h"
#include "ui/SpeechWiring.h"

#include <QAccessible>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>

namespace kalmira {

TForm4::TForm4(QWidget* parent) : QDialog(parent)
{
    setObjectName("TForm4");
    // The designed size at the default font; the layout below lets the
    // dialog grow past it for a larger font or a longer caption.
    resize(420, 300);

    voicestatic = new QLabel(this);
    voicestatic->setObjectName("voicestatic");
    voicelist = new QListWidget(this);
    voicelist->setObjectName("voicelist");
    // Never less than the room the list asks for, so that a voice's name
    // shows whole; more as the window grows.
    voicelist->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    voicestatic->setBuddy(voicelist);

    const auto makeBar = [this](const char* name, const char* labelName, QLabel*& label) {
        label = new QLabel(this);
        label->setObjectName(labelName);
        label->setEnabled(false);
        auto* bar = new QSlider(Qt::Horizontal, this);
        bar->setObjectName(name);
        bar->setRange(0, 10);
        bar->setTickPosition(QSlider::TicksBelow);
        bar->setTickInterval(1);
        bar->setEnabled(false);
        label->setBuddy(bar);
        return bar;
    };
    pitchtb = makeBar("pitchtb", "pitchstatic", pitchstatic);
    speedtb = makeBar("speedtb", "speedstatic", speedstatic);
    volumetb = makeBar("volumetb", "volumestatic", volumestatic);

    vyberhlasbitbtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QString(), this);
    vyberhlasbitbtn->setObjectName("vyberhlasbitbtn");
    vyberhlasbitbtn->setDefault(true);
    connect(vyberhlasbitbtn, &QPushButton::clicked, this, &QDialog::accept);
    closebitbtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QString(), this);
    closebitbtn->setObjectName("closebitbtn");
    connect(closebitbtn, &QPushButton::clicked, this, &QDialog::reject);

    // The list under its label on the left, each slider under its label on
    // the right; the buttons in a row below both, to the right. The list
    // keeps the room it asks for, the sliders take the rest of the width,
    // and the list the rest of the height. The designed button size is a
    // floor of their columns and row, not of the buttons, so that a larger
    // font or a longer caption still widens a button past it.
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(20);
    grid->addWidget(voicestatic, 0, 0);
    grid->addWidget(voicelist, 1, 0, 6, 1);
    grid->addWidget(pitchstatic, 0, 1);
    grid->addWidget(pitchtb, 1, 1);
    grid->addWidget(speedstatic, 2, 1);
    grid->addWidget(speedtb, 3, 1);
    grid->addWidget(volumestatic, 4, 1);
    grid->addWidget(volumetb, 5, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(6, 1);
    auto* buttonRow = new QGridLayout;
    buttonRow->setHorizontalSpacing(10);
    buttonRow->addWidget(vyberhlasbitbtn, 0, 1);
    buttonRow->addWidget(closebitbtn, 0, 2);
    buttonRow->setColumnStretch(0, 1);
    buttonRow->setColumnMinimumWidth(1, 90);
    buttonRow->setColumnMinimumWidth(2, 90);
    buttonRow->setRowMinimumHeight(0, 25);
    grid->addLayout(buttonRow, 7, 0, 1, 2);

    setTabOrder(voicelist, pitchtb);
    setTabOrder(pitchtb, speedtb);
    setTabOrder(speedtb, volumetb);
    setTabOrder(volumetb, vyberhlasbitbtn);
    setTabOrder(vyberhlasbitbtn, closebitbtn);

    connect(voicelist, &QListWidget::itemClicked, this, [] { runHandler([] { voicelistClick(); }); });
    connect(voicelist, &QListWidget::currentRowChanged, this, [this] {
        // Arrows in the list choose as a click does; a choice the program
        // makes is taken by its caller.
        if (voicelist->hasFocus())
            runHandler([] { voicelistClick(); });
    });
    connect(pitchtb, &QSlider::valueChanged, this,
            [](int v) { runHandler([v] { voiceBarChanged(VoiceBar::Pitch, v); }); });
    connect(speedtb, &QSlider::valueChanged, this,
            [](int v) { runHandler([v] { voiceBarChanged(VoiceBar::Speed, v); }); });
    connect(volumetb, &QSlider::valueChanged, this,
            [](int v) { runHandler([v] { voiceBarChanged(VoiceBar::Volume, v); }); });
    for (QWidget* w :
         std::initializer_list<QWidget*>{voicelist, pitchtb, speedtb, volumetb, vyberhlasbitbtn, closebitbtn})
        w->installEventFilter(this);

    setVoiceControls(this);
    voice5_ = std::make_unique<SystemVoiceAdapter>(this);
    runHandler([this] { FormCreate(); });
}

TForm4::~TForm4()
{
    setVoiceControls(nullptr);
}

void TForm4::FormCreate()
{
    setWindowTitle(toQ(text(TextId::voiceCaption)));
    voicestatic->setText(toQ(text(TextId::voicesLabel)));
    pitchstatic->setText(toQ(text(TextId::pitchLabel)));
    speedstatic->setText(toQ(text(TextId::speedLabel)));
    volumestatic->setText(toQ(text(TextId::volumeLabel)));
    vyberhlasbitbtn->setText(toQ(text(TextId::chooseVoice)));
    closebitbtn->setText(toQ(text(TextId::close)));
    // The labels stand beside the controls; name the controls by them.
    const auto plain = [](QLabel* l) { return l->text().remove('&'); };
    voicelist->setAccessibleName(plain(voicestatic));
    pitchtb->setAccessibleName(plain(pitchstatic));
    speedtb->setAccessibleName(plain(speedstatic));
    volumetb->setAccessibleName(plain(volumestatic));
    voiceAllowed = readVoiceAllowed();
    if (voiceAllowed)
        fillVoiceList();
}

bool TForm4::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    // The focus reaches the list right after the activation; the activation
    // speaks after it, so that the opening is heard once.
    if (e->type() == QEvent::WindowActivate && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                runHandler([this] { FormActivate(); });
        });
    return handled;
}

bool TForm4::dropsAccessibilityEvent(QAccessibleEvent* event)
{
    if (!isVisible() || !screenReaderRunning())
        return false;
    QObject* object = event->object();
    if (object == nullptr && event->accessibleInterface() != nullptr)
        object = event->accessibleInterface()->object();
    if (object == pitchtb || object == speedtb || object == volumetb)
        return event->type() == QAccessible::ValueChanged;
    if (object != voicelist && object != voicelist->viewport())
        return false;
    switch (event->type()) {
    case QAccessible::Focus:
        // The item the focus lands on is the list's name to the screen
        // reader; the items the arrows choose after it the program says.
        if (!listAnnounced_) {
            listAnnounced_ = true;
            return false;
        }
        return true;
    case QAccessible::Selection:
    case QAccessible::SelectionAdd:
    case QAccessible::SelectionRemove:
    case QAccessible::SelectionWithin: return listAnnounced_;
    default: return false;
    }
}

void TForm4::FormActivate()
{
    // A screen reader announces the dialog and its focused control itself.
    if (screenReaderRunning()) {
        dialogEntered = true;
        return;
    }
    speakWait(text(TextId::voiceCaption));
    speakWait(fromQ(voicestatic->text()) + " " + (selectedVoice() >= 0 ? voiceText(selectedVoice()) : ""));
    dialogEntered = true;
}

void TForm4::done(int result)
{
    dialogEntered = false;
    QDialog::done(result);
}

bool TForm4::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::FocusIn && watched == voicelist)
        listAnnounced_ = false;
    if (e->type() == QEvent::FocusIn && !screenReaderRunning()) {
        if (watched == voicelist)
            runHandler([this] { voicelistEnter(); });
        else if (watched == pitchtb)
            runHandler([this] { barEnter(pitchtb, pitchstatic); });
        else if (watched == speedtb)
            runHandler([this] { barEnter(speedtb, speedstatic); });
        else if (watched == volumetb)
            runHandler([this] { barEnter(volumetb, volumestatic); });
        else if (watched == vyberhlasbitbtn || watched == closebitbtn)
            runHandler([this, watched] { buttonEnter(static_cast<QPushButton*>(watched)); });
    }
    return QDialog::eventFilter(watched, e);
}

void TForm4::voicelistEnter()
{
    if (!dialogEntered)
        return;
    if (dialogActive() && ttsCentral() != nullptr)
        ttsCentral()->AudioReset();
    speakWait(fromQ(voicestatic->text()) + " " + (selectedVoice() >= 0 ? voiceText(selectedVoice()) : ""));
}

void TForm4::barEnter(QSlider* bar, QLabel* label)
{
    if (dialogActive() && ttsCentral() != nullptr)
        ttsCentral()->AudioReset();
    speakWait(fromQ(label->text()) + " " + std::to_string(bar->value()));
}

void TForm4::buttonEnter(QPushButton* button)
{
    if (dialogActive() && ttsCentral() != nullptr)
        ttsCentral()->AudioReset();
    speakWait(fromQ(button->text()));
}

void TForm4::clearVoices()
{
    voicelist->clear();
}

void TForm4::addVoice(const std::string& name)
{
    voicelist->addItem(toQ(name));
}

int TForm4::voiceCount() const
{
    return voicelist->count();
}

std::string TForm4::voiceText(int index) const
{
    return fromQ(voicelist->item(index)->text());
}

int TForm4::selectedVoice() const
{
    return voicelist->currentRow();
}

void TForm4::setSelectedVoice(int index)
{
    voicelist->setCurrentRow(index);
}

QSlider* TForm4::slider(VoiceBar bar) const
{
    return bar == VoiceBar::Speed ? speedtb : bar == VoiceBar::Pitch ? pitchtb : volumetb;
}

void TForm4::setBarMax(VoiceBar bar, int value)
{
    slider(bar)->setMaximum(value);
}

void TForm4::setBarMin(VoiceBar bar, int value)
{
    slider(bar)->setMinimum(value);
}

void TForm4::setBarPosition(VoiceBar bar, int value)
{
    slider(bar)->setValue(value);
}

void TForm4::setBarFrequency(VoiceBar bar, int value)
{
    slider(bar)->setTickInterval(value);
}

int TForm4::barPosition(VoiceBar bar) const
{
    return slider(bar)->value();
}

void TForm4::enableBars()
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{pitchtb, pitchstatic, speedtb, speedstatic, volumetb, volumestatic})
        w->setEnabled(true);
}

bool TForm4::dialogActive() const
{
    return isVisible() && isActiveWindow();
}

void TForm4::fatalMessage(const std::string& message)
{
    showMessageBox(toQ(message));
    terminateProcess(1);
}

} // namespace kalmira
