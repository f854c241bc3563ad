#pragma once

#include "base/Cp1250.h"
#include "base/Host.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "speech/Speech.h"
#include "texts/ResourceLocalizer.h"
#include "ui/MessageBoxes.h"
#include "ui/Windows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <deque>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kalmira::test {

// Speech that records what is said and lets a test act while it is "spoken",
// that is, in the middle of a run.
class RecordingSpeech final : public SpeechBackend {
public:
    void speak(const std::string& text) override
    {
        spoken.push_back(cp1250ToUtf8(text));
        if (duringSpeech)
            duringSpeech();
    }
    void stop() override { ++stops; }
    int stops = 0;
    std::vector<std::string> spoken;
    std::function<void()> duringSpeech;
};

// What the terminate hook throws instead of ending the test process.
struct Terminated {
    int code;
};

// A program started in a folder of its own (named with a dot, as many are),
// with its message boxes, speech and process end watched.
class WindowFixture {
public:
    RecordingSpeech speech;
    std::vector<QString> boxes;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QTimer> feeder;
    std::deque<std::string> pendingKeys;

    // The program runs in a folder of its own holding the shipped data files.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QDir(folder->path()).mkpath("my.games");
        QDir(folder->path()).mkpath("work");
        for (const char* name : {"sounds.dat", "czech.kbt", "czech.kky", "english.kky", "slovak.kky"})
            QFile::copy(QString(KALMIRA_BUILD_DIR "/") + name, workFile(name));
        QDir::setCurrent(folder->filePath("work"));
        speech = RecordingSpeech();
        boxes.clear();
        runAborted = false;
        setSpeechBackend(&speech);
        setMessageBoxHook([this](BoxKind, const QString& text) { boxes.push_back(text); });
        setTerminateHook([](int code) { throw Terminated{code}; });
    }

    void cleanup()
    {
        feeder.reset();
        pendingKeys.clear();
        destroyWindows();
        setSpeechBackend(nullptr);
        setMessageBoxHook({});
        setTerminateHook({});
        languageBase = 1000;
        QDir::setCurrent(QDir::tempPath());
    }

    // A file of the current folder, where the data files are.
    QString workFile(const QString& name) const { return folder->filePath("work/" + name); }

    QString programPath() const { return folder->filePath("my.games/kalmira"); }
    QString settingsFile() const { return folder->filePath("my.games/kalmira.ini"); }

    void writeSettings(const QByteArray& content)
    {
        QFile file(settingsFile());
        if (!file.open(QIODevice::WriteOnly))
            QFAIL("cannot write the settings file");
        file.write(content);
    }

    QByteArray readSettings() const
    {
        QFile file(settingsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // Types the keys one after the other into the key slot, each once the
    // program has taken the one before: a player at the built-in game.
    void feedKeys(std::deque<std::string> keys)
    {
        pendingKeys = std::move(keys);
        if (!feeder) {
            feeder = std::make_unique<QTimer>();
            QObject::connect(feeder.get(), &QTimer::timeout, [this] {
                if (keyBuffer.empty() && !pendingKeys.empty()) {
                    keyBuffer = pendingKeys.front();
                    pendingKeys.pop_front();
                }
            });
        }
        feeder->start(5);
    }

    // Answers the game's first question with a key that starts a game, then
    // quits it: one short run.
    void playOneShortRun() { feedKeys({"x", "q"}); }

    // Starts the program: windows created, start-up sequence run.
    void start()
    {
        screenCursor.setCol(0);
        screenCursor.setRow(0);
        keyBuffer.clear();
        createWindows(programPath());
    }

    // Starts it with a settings file that holds the language and voice off.
    void open(int language)
    {
        writeSettings(
            QString("[environment]\r\nlanguage=%1\r\n[voice]\r\nvoiceallowed=0\r\n").arg(language).toUtf8());
        start();
    }
};

inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace kalmira::test
