// The bridge root of one web view: creates its member objects once, at the first
// window-object clearing of any of its frames, and is published as `oriole`, `hostkitjs` and
// `KLXLabJs` in every frame.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/AppContext.h"
#include "core/script/ScriptTarget.h"
#include "platform/WebViewHost.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace oriole::bridge {

class WebViewDelegate : public BridgeObject {
  public:
    /// Creates a member object for a delegate; answers nullptr when the class is not
    /// available (the field then stays empty and is tried again at the next clearing).
    using MemberFactory = std::function<std::shared_ptr<BridgeObject>(WebViewDelegate&)>;

    /// Installs a member field and the factory of its object (empty: the field stays empty).
    /// Fields are created in the order they were installed (see registerAllMembers).
    static void setMemberFactory(const std::string& field, MemberFactory factory);

    /// `host` (the web view's content view) and `app` outlive the delegate.
    WebViewDelegate(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host,
                    const AppContext& app);

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    /// Creates every member whose field is still empty, in order.
    void didClearWindowObject(bool mainFrame);
    /// Formats a console message reported by the page and logs it; answers the log line.
    std::string addMessageToConsole(const Value& message);

    std::shared_ptr<BridgeObject> member(const std::string& field) const;
    /// The controller of the page's last new-window request, as a script object.
    std::shared_ptr<BridgeObject> requestedWindow();
    /// The fields a page may keep once read, with their values (sent with the root).
    Value constantMembers(CallContext& context);
    /// What an assignment from script does to a member field.
    void assignMember(const std::string& field, const Value& value, CallContext& context);
    void setMember(const std::string& field, std::shared_ptr<BridgeObject> object);
    HandleTable& handles() { return handles_; }

    /// Keeps a script function the page passed in (a {"$fn":id} wire value); nullptr for any
    /// other value. Functions of a call that no operation adopts are released after it.
    std::shared_ptr<ScriptFunction> adoptFunction(const Value& value);
    /// Starts a call: `offered` are the function ids its arguments carry. Answers, at its end,
    /// the ones nobody adopted.
    void beginCall(std::set<std::uint64_t> offered);
    std::set<std::uint64_t> endCall();
    /// Script evaluated in this page while one of its calls was answered, in order: the page
    /// is blocked in that call, so the script goes back with the answer and runs before the
    /// call returns.
    std::vector<std::string> takeCarriedScripts();
    /// The page's web view as native code evaluates script in it.
    std::weak_ptr<ScriptTarget> webView() const;
    platform::WebViewHost* host() const { return host_; }
    platform::Desktop* desktop() const;
    const AppContext& app() const { return app_; }

  private:
    class CarryingTarget;
    std::shared_ptr<CarryingTarget> scriptTarget_;
    platform::WebViewHost* host_;
    const AppContext& app_;
    std::map<std::string, std::shared_ptr<BridgeObject>> members_;
    HandleTable handles_;
    std::set<std::uint64_t> offered_;
    platform::PlatformWindow* requestedSeen_ = nullptr;
};

}  // namespace oriole::bridge
