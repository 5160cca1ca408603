/*
 * Plays application resource files or desktop theme sounds for the page, optionally calling a
 * script function when playback ends. Each operation resolves its argument to a SoundSource,
 * either a file path or a theme name, and start hands it to the desktop's sound player. With a
 * callback, playSound keeps a PlayDelegate in pending while the sound plays. The player's
 * completion holds that record only weakly; didFinishPlaying posts the callback and then removes
 * the record from pending.
 */
#include "bridge/Sound.h"

#include "bridge/WebViewDelegate.h"
#include "core/Utils.h"
#include "core/runtime/Log.h"
#include "platform/Desktop.h"

#include <utility>

namespace oriole::bridge {

void PlayDelegate::didFinishPlaying(const SoundSource& played) {
    // A theme sound passes its name to the callback; a file sound passes no argument, as the two
    // operations' docs say.
    if (played.name)
        postWithParams({*played.name});
    else
        postWithParams({});
    // The record reaches its Sound only weakly. If the Sound has been destroyed, nothing is
    // erased.
    if (auto owner = sound.lock()) {
        // Linear search by raw pointer, because the record has no shared_ptr to itself to erase
        // by. The search stops at the first match.
        for (auto it = owner->pending.begin(); it != owner->pending.end(); ++it) {
            if (it->get() == this) {
                owner->pending.erase(it);  // may destroy this record: nothing follows
                return;
            }
        }
    }
}

std::shared_ptr<BridgeObject> Sound::create(WebViewDelegate& root) {
    platform::Desktop* desktop = root.desktop();
    // Both the desktop's player and Utils are needed; without either, the root has no sound
    // member. The script context passed here is nullptr.
    if (!desktop || !root.app().utils) return nullptr;
    return std::make_shared<Sound>(nullptr, desktop->sounds(), *root.app().utils);
}

const BridgeClass& Sound::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& Sound::scriptClass() {
    // Every operation is callable; no field is visible. playSound:onComplete: is the workers'
    // common part and not an operation.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Sound");
        c.names({{"play:", "play"},
                 {"playSystem:", "playSystem"},
                 {"play:onComplete:", "playWithCB"},
                 {"playSystem:onComplete:", "playSystemWithCB"}});
        c.op("play:", &Sound::play)
            .onFailureNoAnswer()
            .doc("Plays a sound file of the application's resources (\"folder/name.ogg\").")
            .params({"resource"})
            .op("playSystem:", &Sound::playSystem)
            .onFailureNoAnswer()
            .doc(
                "Plays a named sound of the desktop's sound theme; an unknown name plays "
                "nothing.")
            .params({"name"})
            .op("play:onComplete:", &Sound::playWithCallback)
            .onFailureNoAnswer()
            .doc(
                "Plays a sound file of the application's resources and calls the function, "
                "with no argument, when it has finished.")
            .params({"resource", "onComplete"})
            .answers("undefined")
            .op("playSystem:onComplete:", &Sound::playSystemWithCallback)
            .onFailureNoAnswer()
            .doc(
                "Plays a named sound of the desktop's sound theme and calls the function with "
                "the sound's name when it has finished.")
            .params({"name", "onComplete"})
            .answers("string");
        return c;
    }();
    return cls;
}

std::optional<SoundSource> Sound::resourceSound(const std::optional<std::string>& resource) {
    // A null resource skips the lookup. Either way, a missing path is logged and nothing plays.
    const auto path = resource ? utils_.pathForResource(*resource) : std::nullopt;
    if (!path) {
        log::info("play: no sound file for resource {}", resource.value_or("(null)"));
        return std::nullopt;
    }
    return SoundSource{*path, std::nullopt};
}

std::optional<SoundSource> Sound::systemSound(const std::optional<std::string>& name) {
    // An empty name is rejected here, so start never gets a named source whose name is empty.
    if (!name || name->empty()) return std::nullopt;
    return SoundSource{"", *name};
}

bool Sound::start(const SoundSource& source, std::function<void()> finished) {
    // A source with a name always plays by name and ignores file, which systemSound leaves empty.
    return source.name ? sounds_.playNamed(*source.name, std::move(finished))
                       : sounds_.playFile(source.file, std::move(finished));
}

void Sound::play(const std::optional<std::string>& resource) {
    // The empty std::function means no completion, and the result of start is ignored.
    if (const auto source = resourceSound(resource)) start(*source, {});
}

void Sound::playSystem(const std::optional<std::string>& name) {
    if (const auto source = systemSound(name)) start(*source, {});
}

void Sound::playWithCallback(const std::optional<std::string>& resource, const Value& function,
                             CallContext& context) {
    if (const auto source = resourceSound(resource)) playSound(*source, function, context);
}

void Sound::playSystemWithCallback(const std::optional<std::string>& name, const Value& function,
                                   CallContext& context) {
    if (const auto source = systemSound(name)) playSound(*source, function, context);
}

void Sound::playSound(const SoundSource& source, const Value& function, CallContext& context) {
    // An undefined completion plays without a record, the same as play:.
    if (isUndefined(function)) {
        start(source, {});
        return;
    }
    std::shared_ptr<ScriptFunction> kept =
        context.delegate ? context.delegate->adoptFunction(function) : nullptr;
    if (!kept) {
        log::error("playSound:onComplete: the completion is not a function; nothing plays");
        return;
    }
    auto record = std::make_shared<PlayDelegate>(
        this->context, std::move(kept), std::static_pointer_cast<Sound>(shared_from_this()));
    // The record goes into pending before start, so it already exists if the player reports the
    // end right away.
    pending.insert(record);
    std::weak_ptr<PlayDelegate> weakRecord = record;
    // The completion captures the record weakly, so the player never keeps it alive. It copies
    // source, so didFinishPlaying gets a value that outlives this call's reference.
    const bool started = start(source, [weakRecord, source] {
        if (auto finished = weakRecord.lock()) finished->didFinishPlaying(source);
    });
    // A sound that cannot play never finishes: its record would only keep the function.
    if (!started) pending.erase(record);
}

}  // namespace oriole::bridge
