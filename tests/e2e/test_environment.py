"""The environment a child process of the shell inherits."""

import unittest

from harness import ShellTestCase

PREFIX = "DODIVODIZUDOV_MAIN_APP_"
ALL = ["BUNDLE_PATH", "BUNDLE_RESOURCE_PATH", "HOMEDIRECTORY", "DOCUMENTDIRECTORY",
       "LIBRARYDIRECTORY", "TEMPORARYDIRECTORY", "CACHESDIRECTORY", "APPLICATIONDIRECTORY",
       "DESKTOPDIRECTORY", "DOWNLOADSDIRECTORY", "MOVIESDIRECTORY", "MUSICDIRECTORY",
       "PICTURESDIRECTORY", "APPLICATIONNAME", "USERNAME", "FULLUSERNAME", "LOCALDOCUMENTSDIR",
       "LOCALMOVIESDIR", "LOCALMUSICDIR", "LOCALPICTURESDIR", "LOCALDOWNLOADDIR",
       "LOCALDESTOPDIR", "LOCALLIBRARYDIR", "APPWRITEABLEDOCUMENTDIR", "APPDOWNLOADDIR",
       "APPWRITEABLEMOVIESDIR", "APPWRITEABLEMUSICDIR", "APPWRITEABLEPICTURESDIR"]


class ChildEnvironment(ShellTestCase):
    def test_after_the_page_loads_a_child_sees_every_variable(self):
        shell = self.start_loaded(self.make_bundle())
        variables = shell.command("childenv")["variables"]
        self.assertEqual(sorted(variables), sorted(PREFIX + name for name in ALL))
        self.assertEqual(variables[PREFIX + "HOMEDIRECTORY"], self.home)
        self.assertEqual(variables[PREFIX + "APPLICATIONNAME"], "E2E App")
        self.assertTrue(variables[PREFIX + "BUNDLE_RESOURCE_PATH"].endswith(
            "/App.app/Contents/Resources"))


if __name__ == "__main__":
    unittest.main()
