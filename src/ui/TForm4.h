#pragma once

#include "speech/Speech.h"
#include "speech/VoiceEngine.h"

#include <memory>

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QAccessibleEvent;

namespace kalmira {

// The voice dialog: the engine's voice and its pitch, speed and volume, all
// chosen by ear. Every control says its label and value as it gets the
// focus, and every change goes to the engine at once. Its controls are the
// store of the voice settings whether or not it is ever shown.
class TForm4 : public QDialog, public VoiceControls {
    Q_OBJECT

public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    QListWidget* voicelist = nullptr;
    QLabel* voicestatic = nullptr;
    QSlider* pitchtb = nullptr;
    QLabel* pitchstatic = nullptr;
    QSlider* speedtb = nullptr;
    QLabel* speedstatic = nullptr;
    QSlider* volumetb = nullptr;
    QLabel* volumestatic = nullptr;
    QPushButton* vyberhlasbitbtn = nullptr;
    QPushButton* closebitbtn = nullptr;

    // Set from the end of an activation to the close.
    bool dialogEntered = false;

    // With a screen reader running, the dialog leaves the names of the
    // controls the focus reaches to it, and speaks only the changes of voice,
    // pitch, speed and volume, in the voice being chosen; the screen reader
    // is not told of those changes (true: drop the event), so that one voice
    // speaks at a time.
    bool dropsAccessibilityEvent(QAccessibleEvent* event);

    // VoiceControls
    void clearVoices() override;
    void addVoice(const std::string& name) override;
    int voiceCount() const override;
    std::string voiceText(int index) const override;
    int selectedVoice() const override;
    void setSelectedVoice(int index) override;
    void setBarMax(VoiceBar bar, int value) override;
    void setBarMin(VoiceBar bar, int value) override;
    void setBarPosition(VoiceBar bar, int value) override;
    void setBarFrequency(VoiceBar bar, int value) override;
    int barPosition(VoiceBar bar) const override;
    void enableBars() override;
    bool dialogActive() const override;
    [[noreturn]] void fatalMessage(const std::string& text) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void done(int result) override;

private:
    void FormCreate();
    void FormActivate();
    bool listAnnounced_ = false; // the screen reader has heard the list's item since the list got the focus
    void voicelistEnter();
    void barEnter(QSlider* bar, QLabel* label);
    void buttonEnter(QPushButton* button);
    QSlider* slider(VoiceBar bar) const;

    // The system voice lives on this dialog.
    std::unique_ptr<SystemVoice> voice5_;
};

} // namespace kalmira
