#include "ui/SoundSystem.h"

#include "base/Error.h"
#include "base/Host.h"
#include "files/FileLocations.h"
#include "files/SoundBank.h"
#include "runtime/SoundCommands.h"
#include "speech/Speech.h"
#include "texts/ResourceLocalizer.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace kalmira {

void SoundSystem::open()
{
    device_ = std::make_unique<platform::AudioDevice>();
    waveList_ = std::make_unique<platform::WaveList>();
    setSoundWaves(waveList_.get());
    device_->open();
    waveList_->setMixer(&device_->mixer());
    // Audio thread: post only. The posted call may find the device closed.
    device_->setEventNotifier([this] { host().postToUiThread([this] { deliverEvents(); }); });
}

void SoundSystem::loadBank()
{
    const std::string path = dataFilePath("sounds.dat");
    if (!QFileInfo::exists(QFile::decodeName(path.c_str()))) {
        showMessageBox(toQ(text(TextId::fileNotFound) + " sounds.dat"));
        terminateProcess(1);
    }
    std::vector<WaveItemData> items;
    try {
        readSoundBankFile(path, items);
    } catch (const Error&) {
        // The waves read before the fault stay playable.
        waveList_->load(std::move(items));
        throw;
    }
    waveList_->load(std::move(items));
}

void SoundSystem::release()
{
    // The engine speaks into the device's mixer: it goes first.
    releaseSpeech();
    setSoundWaves(nullptr);
    try {
        if (waveList_)
            waveList_->release();
        if (device_)
            device_->close();
    } catch (const std::exception&) {
        // Nothing more can be done about a sound system that fails to close.
    }
    waveList_.reset();
    device_.reset();
}

platform::Mixer* SoundSystem::mixer() const
{
    return device_ && device_->isOpen() ? &device_->mixer() : nullptr;
}

int SoundSystem::subscribe(Subscriber subscriber)
{
    const int id = nextId_++;
    subscribers_.emplace(id, std::move(subscriber));
    return id;
}

void SoundSystem::unsubscribe(int id)
{
    subscribers_.erase(id);
}

void SoundSystem::deliverEvents()
{
    platform::MixerEvent event;
    // A subscriber's handling may release the device: look again each time.
    for (platform::Mixer* current = mixer(); current != nullptr && current->pollEvent(event);
         current = mixer()) {
        // A subscriber may unsubscribe (or subscribe) while it handles one.
        const auto subscribers = subscribers_;
        for (const auto& [id, subscriber] : subscribers)
            if (subscribers_.contains(id))
                subscriber(event);
    }
}

SoundSystem& soundSystem()
{
    // Never destroyed: the speech engine may unsubscribe from a static's
    // destructor at exit. The windows release the device before then.
    static SoundSystem& instance = *new SoundSystem;
    return instance;
}

} // namespace kalmira
