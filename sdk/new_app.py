#!/usr/bin/env python3
"""Makes a new app bundle that runs at once: NAME.app in DIR (default: the current directory),
with its Info.json, main configuration, an index page that uses the SDK, and the SDK's files.

usage: new_app.py NAME [DIR]
"""

import json
import os
import re
import shutil
import sys

SDK = os.path.dirname(os.path.abspath(__file__))
NAME = re.compile(r"^[A-Za-z][A-Za-z0-9 _-]{0,63}$")
SDK_FILES = ("oriole.d.ts", "oriole-async.js", "oriole-async.d.ts")


def bundle_id(name):
    """A reverse-DNS identifier that is also a valid D-Bus and desktop application id."""
    words = re.sub(r"[^A-Za-z0-9]+", "_", name).strip("_")
    return "org.example." + (words if not words[0].isdigit() else "app_" + words)


def fill(text, name):
    return text.replace("@NAME@", name).replace("@ID@", bundle_id(name))


def make(name, directory):
    if not NAME.match(name):
        raise ValueError("the name must start with a letter and hold only letters, digits, "
                         "spaces, '_' and '-' (at most 64): %r" % name)
    bundle = os.path.join(os.path.abspath(directory), name + ".app")
    if os.path.lexists(bundle):
        raise ValueError("%s already exists; choose another name or directory" % bundle)
    template = os.path.join(SDK, "template")
    public = os.path.join(bundle, "Contents", "Resources", "public")
    os.makedirs(public)
    copies = {"Info.json": "Contents/Info.json", "jsconfig.json": "jsconfig.json"}
    for entry in sorted(os.listdir(os.path.join(template, "public"))):
        copies["public/" + entry] = "Contents/Resources/public/" + entry
    for source, target in copies.items():
        with open(os.path.join(template, source), encoding="utf-8") as f:
            text = fill(f.read(), name)
        if source.endswith(".json"):
            json.loads(text)  # the name is plain text, so the JSON stays valid
        with open(os.path.join(bundle, target), "w", encoding="utf-8") as f:
            f.write(text)
    for sdk_file in SDK_FILES:
        shutil.copyfile(os.path.join(SDK, sdk_file), os.path.join(public, sdk_file))
    return bundle


def main(argv):
    if len(argv) not in (2, 3) or argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        bundle = make(argv[1], argv[2] if len(argv) == 3 else ".")
    except (ValueError, OSError) as error:
        print("x new: %s" % error, file=sys.stderr)
        return 1
    print(bundle)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
