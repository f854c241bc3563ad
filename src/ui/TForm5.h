#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace kalmira {

// The sounds dialog: voice on or off, device sounds on or off, and the sound
// volume, with a test tone at each move of the slider.
class TForm5 : public QDialog {
    Q_OBJECT

public:
    explicit TForm5(QWidget* parent = nullptr);

    QCheckBox* voicecheckbox = nullptr;
    QCheckBox* kalmirasoundschk = nullptr;
    QSlider* sndvoltrackbar = nullptr; // 0 silent .. 100 full, one decibel a step
    QPushButton* okbitbtn = nullptr;
    QPushButton* cancelbitbtn = nullptr;
    QLabel* sndvolstatic = nullptr;

private:
    void FormCreate();
    void sndvoltrackbarChange();
    void kalmirasoundschkClick();
};

} // namespace kalmira
