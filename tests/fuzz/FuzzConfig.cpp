// Fuzz target: the configuration and stored-file readers. Each input is read as the main
// configuration and as the bootstrap list (then used the way start-up uses them), as another
// bundle's information dictionary and desktop entry, as the defaults file (loaded, changed
// and saved), as option text, and as an archive.
#include "FuzzSupport.h"
#include "core/Utils.h"
#include "core/config/ConfigFile.h"
#include "core/config/StartupSettings.h"
#include "core/script/Archive.h"
#include "core/script/JsonText.h"
#include "core/store/DefaultsStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace oriole;

void readAsStartUpDoes(Utils& utils) {
    utils.getMainConfigJsonFileList();
    const auto appEx = utils.getAppExConfigDic();
    StartupSettings::read(appEx ? &*appEx : nullptr, [&](const std::string& text) {
        return utils.update_env_string(text).value_or("");
    });
    utils.getIAP_set_enable();
    utils.getEnableDeveloperDebug();
    utils.ex_getBuyURL();
    utils.getDebugServer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const fs::path& root = fuzz::privateTree();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Utils& utils = Utils::sharedInstance();
    const fs::path publicDir = Bundle::main().resourcesDir() / "public";

    // The main configuration, then the bootstrap list naming it.
    fuzz::writeFile(publicDir / "project.json", bytes);
    fs::remove(publicDir / "tao.json");
    readAsStartUpDoes(utils);
    fuzz::writeFile(publicDir / "tao.json", bytes);
    fuzz::writeFile(publicDir / "project.json", "{}");
    readAsStartUpDoes(utils);

    // Another bundle's information dictionary and a desktop entry.
    fuzz::writeFile(root / "Other.app" / "Contents" / "Info.json", bytes);
    std::string error;
    Bundle::open(root / "Other.app", error);
    utils.getOtherAppInfo((root / "Other.app").string(), {});
    fuzz::writeFile(root / "other.desktop", bytes);
    utils.getOtherAppInfo((root / "other.desktop").string(), {});

    // The defaults file: loaded, changed, saved.
    const fs::path defaults = root / "defaults" / "defaults.json";
    fs::remove_all(defaults.parent_path());
    fuzz::writeFile(defaults, bytes);
    {
        DefaultsStore store(defaults);
        store.snapshot();
        store.stringListForKey("AppleLanguages");
        store.set("fuzz", 1);
        store.synchronize();
    }

    JSONObject(bytes);
    unarchiveList(std::vector<std::uint8_t>(data, data + size));
    fuzz::drainMainLoop();
    return 0;
}
