#include "ui/TAboutbox.h"
#include "ui/TForm1.h"
#include "ui/TForm3.h"
#include "ui/TForm4.h"
#include "ui/TForm5.h"
#include "ui/Windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QtTest>

#include "support/WindowFixture.h"

#include <map>

using namespace kalmira;
using namespace kalmira::test;

namespace {

// The controls whose text the user must see whole: labels, buttons of every
// kind, the language group's title and the voice list.
QList<QWidget*> textControls(QWidget* window)
{
    QList<QWidget*> found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        if (qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QAbstractButton*>(w) != nullptr ||
            qobject_cast<QGroupBox*>(w) != nullptr || qobject_cast<QListWidget*>(w) != nullptr)
            found << w;
    }
    return found;
}

QString describe(const QWidget* w)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (const auto* group = qobject_cast<const QGroupBox*>(w))
        text = group->title();
    return QString("%1/%2 \"%3\"").arg(w->window()->objectName(), w->objectName(), text);
}

// Where the control lies in its window, or an empty rectangle when a parent
// on the way cuts part of it off.
QRect placeInWindow(const QWidget* w)
{
    QRect place = w->rect();
    for (const QWidget* p = w; !p->isWindow(); p = p->parentWidget()) {
        place.translate(p->pos());
        if (!p->parentWidget()->rect().contains(place))
            return QRect();
    }
    return place;
}

// What keeps a control's text from showing whole: too small for its text,
// cut by a parent, or covered by another control.
QStringList clippedControls(QWidget* window)
{
    QStringList problems;
    const QList<QWidget*> controls = textControls(window);
    std::map<const QWidget*, QRect> places;
    for (QWidget* w : controls) {
        const QSize hint = w->sizeHint();
        const auto* label = qobject_cast<const QLabel*>(w);
        // A wrapped label trades width for lines: it needs the height its
        // lines take at the width it has.
        const bool fits = label != nullptr && label->wordWrap()
                              ? w->height() >= w->heightForWidth(w->width())
                              : w->width() >= hint.width() && w->height() >= hint.height();
        if (!fits)
            problems << QString("%1 is %2x%3, needs %4x%5")
                            .arg(describe(w))
                            .arg(w->width())
                            .arg(w->height())
                            .arg(hint.width())
                            .arg(hint.height());
        places[w] = placeInWindow(w);
        if (places[w].isEmpty() && !w->rect().isEmpty())
            problems << describe(w) + " runs out of its parent";
    }
    for (QWidget* a : controls)
        for (QWidget* b : controls)
            if (a < b && !a->isAncestorOf(b) && !b->isAncestorOf(a) && places[a].intersects(places[b]))
                problems << describe(a) + " overlaps " + describe(b);
    return problems;
}

// The size each window was designed for at the default font.
const std::map<QString, QSize> designedSizes{
    {"TForm3", {481, 315}},
    {"TForm4", {420, 300}},
    {"TForm5", {398, 256}},
    {"TAboutbox", {298, 213}},
};

} // namespace

// Partially sighted users set a large system font: the windows must grow with
// it, in every language, rather than cut their captions.
class LargeFontTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;
    QFont defaultFont;
    QDir shots;

private slots:
    void initTestCase()
    {
        defaultFont = QApplication::font();
        shots = QDir(QDir::temp().filePath("kalmira-largefont"));
        QVERIFY(shots.mkpath("."));
        qInfo("screenshots in %s", qPrintable(shots.path()));
    }

    void init() { fx.init(); }
    void cleanup()
    {
        fx.cleanup();
        QApplication::setFont(defaultFont);
    }

    void captionsShowWholeAndWindowsGrowWithTheFont_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("scale");
        // At three times the default size the voice dialog and the about box
        // have to grow past their designed sizes, and every control its own.
        for (const auto& [name, language] : {std::pair{"Czech", 1000}, {"English", 2000}, {"Slovak", 3000}})
            for (const int scale : {1, 2, 3})
                QTest::addRow("%s, font x%d", name, scale) << language << scale;
    }
    void captionsShowWholeAndWindowsGrowWithTheFont()
    {
        QFETCH(int, language);
        QFETCH(int, scale);
        // The windows take the font they are made with, as from a system
        // setting made before the program starts.
        QFont font = defaultFont;
        if (defaultFont.pointSizeF() > 0)
            font.setPointSizeF(defaultFont.pointSizeF() * scale);
        else
            font.setPixelSize(defaultFont.pixelSize() * scale);
        QApplication::setFont(font);
        fx.open(language);

        QStringList problems;
        for (QWidget* window : std::initializer_list<QWidget*>{Form1, Form3, Form4, Form5, Aboutbox}) {
            QCOMPARE(window->font().pointSizeF(), font.pointSizeF());
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QString name = window->objectName();
            problems << clippedControls(window);
            QLayout* layout = window->layout();
            if (layout == nullptr) {
                problems << name + " has no layout";
            } else {
                const QSize least = layout->totalMinimumSize();
                if (window->width() < least.width() || window->height() < least.height())
                    problems << QString("%1 is %2x%3, its layout needs %4x%5")
                                    .arg(name)
                                    .arg(window->width())
                                    .arg(window->height())
                                    .arg(least.width())
                                    .arg(least.height());
                // A dialog opens at its designed size, larger only where
                // its layout needs more room.
                const auto designed = designedSizes.find(name);
                if (designed != designedSizes.end()) {
                    const QSize expected = designed->second.expandedTo(least);
                    if (window->size() != expected || (scale == 1 && expected != designed->second))
                        problems << QString("%1 opens at %2x%3, designed %4x%5")
                                        .arg(name)
                                        .arg(window->width())
                                        .arg(window->height())
                                        .arg(designed->second.width())
                                        .arg(designed->second.height());
                }
            }
            QVERIFY(window->grab().save(
                shots.filePath(QString("%1-x%2-%3.png").arg(language).arg(scale).arg(name))));
            window->hide();
        }
        // One line each: a failure message of Qt Test is cut short.
        for (const QString& problem : problems)
            qWarning("%s", qPrintable(problem));
        QVERIFY2(problems.isEmpty(), qPrintable(QString("%1 problems").arg(problems.size())));
    }
};

QTEST_MAIN(LargeFontTest)
#include "largefont_test.moc"
