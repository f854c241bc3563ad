#include "platform/Mixer.h"
#include "platform/WaveList.h"
#include "ui/SoundSystem.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QThread>
#include <QtTest>

#include <vector>

#include "support/WindowFixture.h"

using namespace kalmira;
using namespace kalmira::test;

// The audio side outside the windows: start-up opens it through its owner,
// and the mixer's reports reach a subscriber on the UI thread.
class SoundSystemTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;

    // The shortest playable wave of the bank, so that it ends soon.
    static platform::WaveItem* shortestWave()
    {
        platform::WaveList& list = *soundSystem().waveList();
        platform::WaveItem* best = nullptr;
        for (std::size_t i = 0; i < list.size(); ++i) {
            platform::WaveItem& item = list.item(i);
            if (item.hasBuffer() && !item.looped() &&
                (best == nullptr || item.wave().samples.size() < best->wave().samples.size()))
                best = &item;
        }
        return best;
    }

private slots:
    void init() { fx.init(); }
    void cleanup() { fx.cleanup(); }

    void startUpOpensTheOwnerAndTheWindowOnlyForwards()
    {
        fx.open(2000);
        QVERIFY(soundSystem().mixer() != nullptr);
        QVERIFY(soundSystem().waveList()->size() > 0);
        QCOMPARE(Form1->waveList(), soundSystem().waveList());
        QCOMPARE(Form1->soundDevice(), soundSystem().device());
        destroyWindows();
        QVERIFY(soundSystem().mixer() == nullptr);
        QVERIFY(soundSystem().waveList() == nullptr);
    }

    void reportsReachSubscribersOnTheUiThreadUntilTheyLeave()
    {
        fx.open(2000);
        struct Heard {
            platform::MixerEvent::Kind kind;
            bool onUiThread;
        };
        std::vector<Heard> heard;
        const int id = soundSystem().subscribe([&heard](const platform::MixerEvent& event) {
            heard.push_back({event.kind, QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
        platform::WaveItem* const wave = shortestWave();
        QVERIFY(wave != nullptr);
        wave->play(false);
        QTRY_VERIFY_WITH_TIMEOUT(!heard.empty(), 10000);
        QCOMPARE(heard.front().kind, platform::MixerEvent::Kind::VoiceEnded);
        for (const Heard& h : heard)
            QVERIFY(h.onUiThread);

        soundSystem().unsubscribe(id);
        heard.clear();
        wave->play(true); // returns once the mixer says it has ended: its report is out
        QTest::qWait(100);
        QVERIFY(heard.empty());
    }
};

QTEST_MAIN(SoundSystemTest)
#include "sound_system_test.moc"
