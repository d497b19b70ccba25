"""The title's command file: the game's own file reads whole, and a line that cannot be read is
left out with its number and the reason while the lines around it are kept.

usage: test_title_file.py SCRIPTS_DIR TITLE_FILE
"""

import sys
import types
import unittest

SCRIPTS, TITLE_FILE = sys.argv[1], sys.argv[2]


def load_title_module():
    kx = types.ModuleType("kx")

    def load_file(name):
        raise RuntimeError("Cannot load file " + name)

    kx.LoadFile = load_file
    kx.DebugOutput = lambda text: None
    sys.modules["kx"] = kx
    namespace = {"__name__": "title"}
    with open("%s/title.py" % SCRIPTS) as f:
        exec(compile(f.read(), "title.py", "exec"), namespace)
    return namespace


TITLE = load_title_module()


class TitleFile(unittest.TestCase):
    def test_the_games_file_reads_whole(self):
        with open(TITLE_FILE, encoding="utf-8") as f:
            title = TITLE["title_parse"](f.read())
        self.assertEqual(title.errors, [])
        self.assertEqual(title.end, 9000)
        self.assertEqual(sorted(title.cameras), ["title_cam_a", "title_cam_b"])
        effects = [args.get("effect") for _, _, args in title.commands]
        self.assertIn("CrossFade", effects)
        self.assertIn("DeformTarget", effects)
        crossfade = next(args for _, _, args in title.commands if args.get("effect") == "CrossFade")
        self.assertEqual(crossfade["ctrl"], (0, (0, 2, 0.0), (1000, 2, 1.0)))
        self.assertEqual(crossfade["channel"], 4)
        self.assertEqual(title.channels, {4, 5, 6})
        texts = [args["script"] for _, _, args in title.commands if args["command"] == "Script"]
        self.assertIn("title_text(['QUILLMOOR', 'a game of ball and palette'])", texts)
        self.assertTrue(all(0 <= time < title.end for _, time, _ in title.commands))

    def test_values_are_numbers_key_lists_or_text(self):
        title = TITLE["title_parse"]('10 Animate effect=Fade color=0xA01010 amount=0.5 ctrl=(0,(0,2,1.0)) '
                                     'name="two words" flag=True bad=(0,\n20 end\n')
        self.assertEqual(title.errors, [])
        (number, time, args), = title.commands
        self.assertEqual((number, time), (1, 10))
        self.assertEqual(args, dict(command="Animate", effect="Fade", color=0xA01010, amount=0.5,
                                    ctrl=(0, (0, 2, 1.0)), name="two words", flag="True", bad="(0,"))

    def test_bad_lines_are_left_out_with_their_number(self):
        cases = [
            ("soon Animate effect=Fade", "invalid literal"),
            ("-5 Animate effect=Fade", "TIME COMMAND"),
            ("100", "TIME COMMAND"),
            ("100 Animate effect", "'effect' is not KEY=VALUE"),
            ("100 Animate 3d=1", "'3d=1' is not KEY=VALUE"),
            ("100 Animate time=5", "time is set by the title"),
            ("100 Script mark=other", "mark is set by the title"),
            ("100 text", "text without words"),
            ("100 end now", "end takes nothing"),
            ('100 text "QUILLMOOR', "No closing quotation"),
            ("camera title_cam_a 0 3500 1,2,3", "camera needs"),
            ("camera title_cam_a 3500 0 1,2,3 4,5,6", "ends before it starts"),
            ("camera title_cam_a 0 3500 1,2 4,5,6", "is not X,Y,Z"),
            ("camera title_cam_a 0 3500 1,2,x 4,5,6", "could not convert"),
        ]
        for line, why in cases:
            with self.subTest(line=line):
                title = TITLE["title_parse"]("0 text A\n%s\n200 end\n" % line)
                self.assertEqual(len(title.errors), 1, title.errors)
                self.assertTrue(title.errors[0].startswith("line 2: "), title.errors)
                self.assertIn(why, title.errors[0])
                self.assertEqual([n for n, _, _ in title.commands], [1])
                self.assertEqual(title.end, 200)
                self.assertEqual(title.cameras, {})

    def test_a_missing_or_endless_file_still_ends(self):
        self.assertEqual(TITLE["TITLE_TEXT"], "")  # the stub has no file: logged, not raised
        for text, end in (("", 1000), ("0 text A\n2500 Script script=x()\n", 3500)):
            with self.subTest(text=text):
                title = TITLE["title_parse"](text)
                self.assertEqual(title.end, end)
                self.assertEqual(title.errors, ["no end line: the title ends after its last command"])
        self.assertEqual(TITLE["title_parse"]("300 end\n100 end\n").end, 100)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
