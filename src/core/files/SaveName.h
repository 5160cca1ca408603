// The name a save panel answers for the name the user typed, by the types the panel allows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oriole::files {

/// What becomes of a typed name.
struct SaveName {
    /// The name to save under (the typed one, or it with an extension added); empty when
    /// the name is refused.
    std::string name;
    /// Set when the name is refused: the extension it ends in ("jpg") ...
    std::string refusedExtension;
    /// ... and the one the panel wants instead (the first allowed, "png").
    std::string requiredExtension;

    bool refused() const { return name.empty(); }
};

/// The rule of a save panel that allows the extensions `allowed` (without dot; the chosen
/// format's one, or every type; none, or one of "*", ".*" and "*.*" among them: any name):
/// - a name that ends in an allowed extension (ASCII case ignored; "tar.gz" counts too) is kept;
/// - a name without an extension gets the first allowed one ("noext" is "noext.png"; a
///   trailing dot is not doubled);
/// - a name with another extension is kept when `otherTypesAllowed`, else refused.
/// An extension is what follows the name's last dot when that dot is neither its first nor
/// its last character (".profile" has none).
SaveName saveNameFor(const std::string& typed,
                     const std::optional<std::vector<std::string>>& allowed,
                     bool otherTypesAllowed);

}  // namespace oriole::files
