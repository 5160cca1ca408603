// `Sound`, the root's `sound` member: sound files from the application's resources and the
// desktop's named sounds, optionally with a script function called when the sound has finished.
// Each playback with a function has a `PlayDelegate` record in `pending` until it finishes.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/script/CallbackDelegate.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace oriole {
class Utils;
}
namespace oriole::platform {
class Sounds;
}

namespace oriole::bridge {

class Sound;
class WebViewDelegate;

/// A sound to play: a file (which carries no name) or a named sound of the desktop.
struct SoundSource {
    std::string file;
    std::optional<std::string> name;
};

/// The completion of one playback: calls the kept function once the sound has finished, with
/// the sound's name, or with no argument for a sound that has none.
class PlayDelegate : public CallbackDelegate {
  public:
    PlayDelegate(std::shared_ptr<ScriptContext> context, std::shared_ptr<ScriptFunction> callback,
                 std::weak_ptr<Sound> sound)
        : CallbackDelegate(std::move(context), std::move(callback)), sound(std::move(sound)) {}

    /// sound:didFinishPlaying: calls the function and leaves the owner's `pending`.
    void didFinishPlaying(const SoundSource& played);

    /// The bridge object whose `pending` holds this record.
    std::weak_ptr<Sound> sound;
};

class Sound : public BridgeObject, public Command {
  public:
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    /// initWithContext:
    Sound(std::shared_ptr<ScriptContext> context, platform::Sounds& sounds, Utils& utils)
        : Command(std::move(context)), sounds_(sounds), utils_(utils) {}

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    /// play: a sound file of the application's resources ("folder/name.ogg").
    void play(const std::optional<std::string>& resource);
    /// playSystem: a named sound of the desktop's sound theme; an unknown name plays nothing.
    void playSystem(const std::optional<std::string>& name);
    /// play:onComplete: and playSystem:onComplete:.
    void playWithCallback(const std::optional<std::string>& resource, const Value& function,
                          CallContext& context);
    void playSystemWithCallback(const std::optional<std::string>& name, const Value& function,
                                CallContext& context);
    /// playSound:onComplete: plays the sound, with a completion record unless the function is
    /// undefined. Any other value that is not a function plays nothing.
    void playSound(const SoundSource& source, const Value& function, CallContext& context);

    /// The playbacks with a completion function that have not finished.
    std::set<std::shared_ptr<PlayDelegate>> pending;

  private:
    std::optional<SoundSource> resourceSound(const std::optional<std::string>& resource);
    std::optional<SoundSource> systemSound(const std::optional<std::string>& name);
    bool start(const SoundSource& source, std::function<void()> finished);

    platform::Sounds& sounds_;
    Utils& utils_;
};

}  // namespace oriole::bridge
