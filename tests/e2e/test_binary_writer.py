"""oriole.binaryFileWriter as a page meets it: positioned writes and their answers, the
"Can't save file" alert through the dialog layer, text reads in both modes, and every image
type written and read back by independent decoders (file, ImageMagick, poppler)."""

import base64
import json
import os
import subprocess
import unittest

from harness import ShellTestCase

PAGE = ("<!doctype html><html><body><script>"
        "window.answers = []; function cb(a) { answers.push(a); }"
        "</script></body></html>")

# Calls the operation with the argument and answers [direct result, callback answers so far].
CALL = ("(() => { answers = []; const r = oriole.binaryFileWriter.%s(%s);"
        " return [r === undefined ? 'undefined' : r, answers]; })()")


def identify(path):
    """ImageMagick's format and size of the image: "PNG 40x30"."""
    return subprocess.run(["identify", "-format", "%m %wx%h", path + "[0]"], check=True,
                          capture_output=True, text=True).stdout.strip()


def rgb(path, x, y):
    """The red, green and blue of one pixel, 0 to 255."""
    text = subprocess.run(["convert", path, "-format", "%%[fx:int(255*p{%d,%d}.r)],"
                           "%%[fx:int(255*p{%d,%d}.g)],%%[fx:int(255*p{%d,%d}.b)]" % (
                               x, y, x, y, x, y), "info:"],
                          check=True, capture_output=True, text=True).stdout
    return [int(v) for v in text.split(",")]


def file_type(path):
    return subprocess.run(["file", "-b", path], check=True, capture_output=True,
                          text=True).stdout.strip()


class BinaryFileWriter(ShellTestCase):
    def call(self, shell, op, argument, timeout=60):
        text = argument if isinstance(argument, str) else json.dumps(argument)
        answer = shell.command("eval " + CALL % (op, json.dumps(text)), timeout=timeout)
        if "error" in answer:
            raise AssertionError("eval failed: %s" % answer["error"])
        return answer["result"]

    def at(self, relative):
        return os.path.join(self.root, "files", relative)

    def read(self, relative):
        with open(self.at(relative), "rb") as f:
            return f.read()

    def put(self, relative, data):
        os.makedirs(os.path.dirname(self.at(relative)), exist_ok=True)
        with open(self.at(relative), "wb") as f:
            f.write(data)

    def test_positioned_writes_and_reads(self):
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        self.put("ten.txt", b"0123456789")
        self.put("old.bin", b"a much longer old content")
        self.put("latin1.txt", "caf\u00e9".encode("latin-1"))
        b64 = base64.b64encode(b"\x01\x02\x03").decode()
        # Long enough to travel apart from the call's JSON both ways.
        long_text = "\u00e9\u20ac\U0001F600\"\\\u2028</script>\x00\n" * 20000
        long_bytes = long_text.encode()
        cases = [
            ("writeBinaryArray", {"filePath": self.at("hi.bin"), "data": [72, 105]},
             "hi.bin", b"Hi", {"success": True, "bytesWritten": 2}),
            ("writeBinaryArray", {"filePath": self.at("wrap.bin"), "data": [256, -1]},
             "wrap.bin", b"\x00\xff", {"success": True, "bytesWritten": 2}),
            ("writeTextToFile", {"filePath": self.at("ten.txt"), "text": "ab", "offset": 4},
             "ten.txt", b"0123ab", {"success": True, "bytesWritten": 2}),
            ("base64ToFile", {"filePath": self.at("old.bin"), "base64String": b64},
             "old.bin", b"\x01\x02\x03",
             {"success": True, "bytesWritten": 3, "base64Code": b64}),
            ("writeTextToFile", {"filePath": self.at("a/b/c/note.txt"), "text": "note"},
             "a/b/c/note.txt", b"note", {"success": True, "bytesWritten": 4}),
            ("writeTextToFile", {"filePath": self.at("long.txt"), "text": long_text},
             "long.txt", long_bytes, {"success": True, "bytesWritten": len(long_bytes)}),
        ]
        for op, options, relative, content, expected in cases:
            with self.subTest(op=op, options=options):
                result, answers = self.call(shell, op, dict(options, callback="cb"))
                self.assertEqual(result, "undefined")
                self.assertEqual(answers, [dict(expected, filePath=self.at(relative))])
                self.assertEqual(self.read(relative), content)

        # Reading: synchronously in the chosen encoding, and in the background.
        result, answers = self.call(shell, "getTextFromFile", {
            "filePath": self.at("latin1.txt"), "encode": "isolatin1", "async": False})
        self.assertEqual((result, answers), ("caf\u00e9", []))
        result, _ = self.call(shell, "getTextFromFile",
                              {"filePath": self.at("missing.txt"), "async": False})
        self.assertEqual(result, "")
        for path, success, content in [(self.at("ten.txt"), True, "0123ab"),
                                       (self.at("long.txt"), True, long_text),
                                       (self.at("missing.txt"), False, "")]:
            with self.subTest(path=path):
                result, _ = self.call(shell, "getTextFromFile",
                                      {"filePath": path, "callback": "cb"})
                self.assertEqual(result, "")
                answer = None
                for _ in range(100):
                    got = shell.eval("answers")
                    if got:
                        answer = got[0]
                        break
                    shell.command("eval 0")
                self.assertIsNotNone(answer)
                self.assertEqual(answer["success"], success, answer.get("error"))
                self.assertEqual(answer["content"], content)
                if success:
                    self.assertEqual(answer["error"], "")
                else:
                    self.assertIn("No such file", answer["error"])

    def test_unwritable_path_raises_the_alert_then_answers_failure(self):
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([{"button": "Continue"}, {"button": "Continue"}], f)
        shell = self.start_loaded(self.make_bundle(page=PAGE),
                                  extra_env={"ORIOLE_TEST_DIALOGS": answers})
        os.makedirs(self.at("folder"), exist_ok=True)
        cases = [
            # Not JSON: every option at its default, so the empty path fails the probe.
            ("not json", None),
            (json.dumps({"filePath": self.at("folder"), "text": "x", "callback": "cb"}),
             [{"success": False}]),
        ]
        start_marks = []
        for argument, expected in cases:
            with self.subTest(argument=argument):
                start = len(shell.lines())
                result, got = self.call(shell, "writeTextToFile", argument)
                self.assertEqual(result, "undefined")
                if expected is not None:
                    self.assertEqual(got, expected)
                marker = "alert case %d done" % len(start_marks)
                start_marks.append(marker)
                shell.command("eval console.log(%s), 0" % json.dumps(marker))
                shell.wait_log(marker)
                dialogs = [json.loads(l.split("dialog: ", 1)[1])
                           for l in shell.lines()[start:] if "dialog: " in l]
                self.assertEqual(len(dialogs), 1, dialogs)
                self.assertEqual(dialogs[0]["message"], "Can't save file")
                self.assertEqual(dialogs[0]["buttons"], ["Continue"])
                self.assertTrue(dialogs[0].get("informative"))
        self.assertTrue(os.path.isdir(self.at("folder")))

    def test_every_image_type_is_written_and_read_back(self):
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        source = self.at("source.png")
        os.makedirs(os.path.dirname(source), exist_ok=True)
        subprocess.run(["convert", "-size", "40x30", "gradient:red-blue", source], check=True)
        with open(source, "rb") as f:
            b64 = base64.b64encode(f.read()).decode()
        bitmaps = [("png", "PNG"), ("gif", "GIF"), ("tiff", "TIFF"), ("tif", "TIFF"),
                   ("jpeg", "JP2"), ("jpg", "JPEG"), ("bmp", "BMP3"), ("JPG", "PNG"),
                   ("webp", "PNG"), (None, "PNG")]
        for op in ("base64ToImageFile", "imageFileConvertToOthers"):
            for image_type, decoded in bitmaps + [("pdf", "PDF"), ("eps", "EPS")]:
                with self.subTest(op=op, imageType=image_type):
                    target = self.at("out/%s/image-%s" % (op, image_type))
                    options = {"filePath": target, "callback": "cb"}
                    options.update({"base64String": b64} if op == "base64ToImageFile"
                                   else {"orgFilePath": source})
                    if image_type is not None:
                        options["imageType"] = image_type
                    _, answers = self.call(shell, op, options)
                    self.assertEqual(answers, [{"success": True, "filePath": target}])
                    if decoded == "PDF":
                        self.assertTrue(file_type(target).startswith("PDF document"))
                        subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", target,
                                        target + "-page"], check=True)
                        page = target + "-page.png"
                        self.assertEqual(identify(page), "PNG 40x30")
                        # The gradient runs from red at the top to blue at the bottom.
                        top, bottom = (rgb(page, 20, y) for y in (1, 28))
                        self.assertTrue(top[0] > 200 and top[2] < 60, top)
                        self.assertTrue(bottom[2] > 200 and bottom[0] < 60, bottom)
                    elif decoded == "EPS":
                        self.assertIn("EPS", file_type(target))
                        with open(target, "rb") as f:
                            self.assertIn(b"%%BoundingBox: 0 0 40 30", f.read())
                    else:
                        self.assertEqual(identify(target), "%s 40x30" % decoded)
        # Nothing is left beside the targets but the targets.
        for folder, _, names in os.walk(self.at("out")):
            for name in names:
                self.assertTrue(name.startswith("image-"), os.path.join(folder, name))

        _, answers = self.call(shell, "getImageFileInfo", {"path": source, "callback": "cb"})
        self.assertEqual(answers, [{"success": True, "data": {"width": 40, "height": 30}}])
        _, answers = self.call(shell, "getImageFileInfo",
                               {"path": self.at("missing.png"), "callback": "cb"})
        self.assertEqual(answers, [{"success": False}])
        _, answers = self.call(shell, "base64ToImageFile", {
            "filePath": self.at("bad.png"), "base64String": "bm90IGFuIGltYWdl", "callback": "cb"})
        self.assertEqual(answers, [{"success": False, "filePath": self.at("bad.png")}])
        self.assertFalse(os.path.exists(self.at("bad.png")))


if __name__ == "__main__":
    unittest.main()
