#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace kalmira {

// The about box: product name and version; its only action is to be closed.
class TAboutbox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutbox(QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* fixedLabel = nullptr;
    QLabel* Comments = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void keepOneSize();
};

// The program's version: a constant, not a localized text.
inline constexpr const char* programVersion = "1.8";

} // namespace kalmira
