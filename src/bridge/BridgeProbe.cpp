#include "bridge/BridgeProbe.h"

#include "bridge/WebViewDelegate.h"

namespace oriole::bridge {

void BridgeProbe::registerMember() {
    WebViewDelegate::setMemberFactory(
        "probe", [](WebViewDelegate&) { return std::make_shared<BridgeProbe>(); });
}

const BridgeClass& BridgeProbe::bridgeClass() const {
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("BridgeProbe");
        c.method("noop", &BridgeProbe::noop)
            .method("echo:", &BridgeProbe::echo)
            .method("wire:", &BridgeProbe::wire)
            .method("setStored:", &BridgeProbe::setStored)
            .operation("stored", [](BridgeObject& self, const Args&, CallContext&) -> Value {
                return static_cast<BridgeProbe&>(self).stored();
            });
        c.names({{"echo:", "echo"}, {"wire:", "wire"}});
        return c;
    }();
    return cls;
}

}  // namespace oriole::bridge
