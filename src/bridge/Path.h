// `oriole.path`: the application's and the user's well-known directories and path operations,
// each forwarded to Utils.
#pragma once

#include "bridge/BridgeObject.h"

#include <optional>
#include <string>

namespace oriole::bridge {

class Path : public BridgeObject {
  public:
    /// Makes the bridge root create one Path per web view.
    static void registerMember();

    const BridgeClass& bridgeClass() const override;

    /// Reads every directory once, which exports their environment variables.
    void printInfo();

    Value selNameList() const { return selNameList_; }
    void setSelNameList(const Value& list) {
        selNameList_ = list.is_array() ? list : Value::array();
    }

    bool pathIsExist(const std::optional<std::string>& path);
    bool fileIsZeroSize(const std::optional<std::string>& path);
    bool checkPathIsWritable(const std::optional<std::string>& path);
    bool checkPathIsReadable(const std::optional<std::string>& path);
    bool checkPathIsExecutable(const std::optional<std::string>& path);
    bool checkPathIsDeletable(const std::optional<std::string>& path);
    bool checkPathIsFile(const std::optional<std::string>& path);
    bool checkPathIsDir(const std::optional<std::string>& path);
    std::string getNewTempFilePath(const std::optional<std::string>& tail);
    std::string getFileName(const std::optional<std::string>& path);
    std::string getFileNameWithoutExt(const std::optional<std::string>& path);
    std::string getFileExt(const std::optional<std::string>& path);
    std::string getPathParentPath(const std::optional<std::string>& path);
    std::optional<std::string> getFilePropertyJSONString(const std::optional<std::string>& path);
    std::string getFileOrDirIconPath(const std::optional<std::string>& path);
    std::string getUpdateEnvString(const std::optional<std::string>& text);

  private:
    Value selNameList_ = Value::array();
};

}  // namespace oriole::bridge
