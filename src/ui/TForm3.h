#pragma once

#include <QDialog>

#include <vector>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace kalmira {

// The environment dialog: the interface language. A click on a language
// switches languageBase at once and re-captions the dialog in it; OK stores it.
class TForm3 : public QDialog {
    Q_OBJECT

public:
    explicit TForm3(QWidget* parent = nullptr);

    QGroupBox* languagergroup = nullptr; // radio group, one item per language
    QPushButton* okbitbtn = nullptr;
    QPushButton* cancelbitbtn = nullptr;

    // The selected item, -1 for none. Setting another item runs
    // languagergroupClick, as a click would.
    int itemIndex() const;
    void setItemIndex(int index);
    int itemCount() const;
    QRadioButton* item(int index) const;

private:
    void FormCreate();
    void languagergroupClick();
    void caption();

    QButtonGroup* buttons_ = nullptr;
    std::vector<int> bases_; // the base identifier of each item
};

} // namespace kalmira
