#include "core/tasks/BuildInTask.h"

#include "core/tasks/ChecksumTask.h"

#include <array>

namespace oriole {
namespace {

// Every task class compiled into the shell.
const std::array<BuildInTaskClass, 1> kBuildInTaskClasses = {{
    {"ChecksumTask", &ChecksumTask::getShareInstance},
}};

}  // namespace

const BuildInTaskClass* buildInTaskClassNamed(const std::string& name) {
    for (const auto& cls : kBuildInTaskClasses)
        if (name == cls.name) return &cls;
    return nullptr;
}

}  // namespace oriole
