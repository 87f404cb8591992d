"""The track2 command-line tool: decoding files, buffers, formats, pictures, and its errors.

usage: cli_test.py TRACK2_EXECUTABLE [unittest arguments]
"""
import os
import pty
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

TRACK2 = None
CARD = ";5413330089020011=2512101123456789?"


def run(*args):
    return subprocess.run([TRACK2, *args], capture_output=True, text=True, timeout=120)


class Files:
    """A scratch folder with synthesized swipes."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def synth(self, name, *options, text=CARD):
        out = self.path(name)
        r = run("synth", "--text", text, *options, "-o", out)
        assert r.returncode == 0, r.stderr
        return out

    def samples(self, path):
        with wave.open(path, "rb") as w:
            data = w.readframes(w.getnframes())
        return list(struct.unpack("<%dh" % (len(data) // 2), data))

    def write_pcm(self, name, frames, channels=1, rate=44100, width=2):
        out = self.path(name)
        with wave.open(out, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(rate)
            w.writeframes(frames)
        return out

    def write_float(self, name, values, rate=44100):
        data = struct.pack("<%df" % len(values), *values)
        fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
        riff = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
        out = self.path(name)
        with open(out, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(riff)) + riff)
        return out


class Decode(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = Files()

    def assertDecodes(self, path, text=CARD, *options):
        r = run("decode", path, *options)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lines = r.stdout.split("\n")
        self.assertEqual(lines[-1], "", "the output ends with an end of line")
        self.assertEqual(lines[-2], text)
        self.assertIn("Temp decoded: " + text, lines[:-2])
        for line in lines[:-2]:
            self.assertTrue(line.startswith("Temp decoded: ") or line.startswith("Decoded: ["), line)
        return lines[:-1]

    def test_swipes_of_every_kind(self):
        cases = {
            "forward.wav": [],
            "backward.wav": ["--backward", "--period", "14"],
            "ramp_noise.wav": ["--start-period", "40", "--end-period", "28", "--noise", "300", "--seed", "3"],
            "lorentzian_dc.wav": ["--shape", "lorentzian", "--dc", "90", "--wobble", "0.05"],
        }
        for name, options in cases.items():
            with self.subTest(name):
                self.assertDecodes(self.files.synth(name, *options))

    def test_a_clean_swipe_writes_one_line_before_the_text(self):
        lines = self.assertDecodes(self.files.synth("one.wav", "--width", "0.08"))
        self.assertEqual(lines, ["Temp decoded: " + CARD, CARD])

    def test_nothing_decoded_is_an_empty_last_line_and_status_1(self):
        silence = self.files.write_pcm("silence.wav", b"\0\0" * 44100)
        tiny = self.files.write_pcm("tiny.wav", b"\1\0" * 100)   # 200 bytes: not looked at
        short_card = self.files.synth("short.wav", text=";123?")  # frames, but under 16 characters
        for path in (silence, tiny, short_card):
            with self.subTest(os.path.basename(path)):
                r = run("decode", path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(r.stdout.endswith("\n"))
                self.assertEqual(r.stdout.split("\n")[-2], "")
        self.assertEqual(run("decode", tiny).stdout, "\n")
        self.assertIn("Temp decoded: ;123?\n", run("decode", short_card).stdout)

    def test_other_sample_formats_are_converted(self):
        samples = self.files.samples(self.files.synth("base.wav", "--period", "25"))
        stereo = self.files.write_pcm(
            "stereo.wav", b"".join(struct.pack("<hh", s, s // 2) for s in samples), channels=2)
        floats = self.files.write_float("float.wav", [s / 32768.0 for s in samples])
        eight = self.files.write_pcm(
            "eight.wav", bytes(max(0, min(255, 128 + round(s / 256))) for s in samples), width=1)
        for path in (stereo, floats, eight):
            with self.subTest(os.path.basename(path)):
                self.assertDecodes(path)

    def test_buffers_are_decoded_one_after_the_other(self):
        swipe = self.files.samples(self.files.synth("swipe.wav", "--lead", "2000", "--trail", "2000"))
        second = 44100
        # second 0: silence; second 1: the swipe; second 2: silence
        body = [0] * second + swipe + [0] * (second - len(swipe)) + [0] * second
        path = self.files.write_pcm("three.wav", struct.pack("<%dh" % len(body), *body))
        r = run("decode", path, "--buffer-seconds", "1")
        self.assertEqual(r.returncode, 1, "the last buffer's decode replaces the card")
        decoded = [l for l in r.stdout.split("\n") if l.startswith("Decoded: [")]
        self.assertEqual(decoded, ["Decoded: [] ", "Decoded: [%s] " % CARD, "Decoded: [] "])
        self.assertEqual(r.stdout.split("\n")[-2], "")

        # A shorter last buffer is decoded as it is: the card read there is the result.
        body = [0] * second + swipe
        path = self.files.write_pcm("tail.wav", struct.pack("<%dh" % len(body), *body))
        lines = self.assertDecodes(path, CARD, "--buffer-seconds", "1")
        self.assertEqual([l for l in lines if l.startswith("Decoded: [")],
                         ["Decoded: [] ", "Decoded: [%s] " % CARD])


class Errors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = Files()

    def assertFails(self, args, mention):
        r = run(*args)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertEqual(len(r.stderr.strip().split("\n")), 1, r.stderr)
        self.assertIn(mention, r.stderr)

    def test_unusable_files(self):
        f = self.files
        good = f.synth("good.wav")
        with open(good, "rb") as src:
            data = src.read()

        def write(name, content):
            with open(f.path(name), "wb") as out:
                out.write(content)
            return f.path(name)

        cases = [
            (f.path("missing.wav"), "cannot open"),
            (write("empty.wav", b""), "empty"),
            (write("truncated.wav", data[: len(data) // 2]), "truncated"),
            (write("header_only.wav", data[:30]), "not a readable sound file"),
            (write("text.wav", b"this is not a sound file\n" * 20), "not a readable sound file"),
            (f.write_pcm("no_samples.wav", b""), "no audio samples"),
            (f.write_pcm("rate48k.wav", b"\0\0" * 48000, rate=48000), "48000"),
        ]
        for path, mention in cases:
            with self.subTest(os.path.basename(path)):
                self.assertFails(["decode", path], mention)

    def test_bad_arguments(self):
        good = self.files.synth("good.wav")
        cases = [
            (["decode", good, "--buffer-seconds", "0"], "--buffer-seconds"),
            (["decode", good, "--buffer-seconds", "x"], "--buffer-seconds"),
            (["decode", good, "--frobnicate"], "unexpected argument"),
            (["synth", "--text", ";12A?", "-o", self.files.path("x.wav")], "0-9"),
            (["synth", "--text", CARD], "needs --text and -o"),
            (["synth", "--text", CARD, "--period", "-3", "-o", self.files.path("x.wav")], "--period"),
            (["synth", "--text", CARD, "-o", os.path.join(self.files.path("no_dir"), "x.wav")], "cannot write"),
        ]
        for args, mention in cases:
            with self.subTest(" ".join(args[:3])):
                self.assertFails(args, mention)


MAGIC = {"png": b"\x89PNG\r\n\x1a\n", "svg": b"<?xml", "pdf": b"%PDF-"}


def document_title(path):
    """The title a PDF's information or an SVG's <title> element holds."""
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".svg"):
        m = re.search(rb"<title>(.*?)</title>", data)
        return m.group(1).decode().replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&") if m else None
    m = re.search(rb"/Title <FEFF([0-9A-F]*)>", data)   # UTF-16, as cairo writes a title with parentheses
    if m:
        return bytes.fromhex(m.group(1).decode()).decode("utf-16-be")
    m = re.search(rb"/Title \((.*)\)", data)
    return m.group(1).decode("latin-1").replace("\\(", "(").replace("\\)", ")") if m else None


class Plot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = Files()
        cls.clean = cls.files.synth("clean.wav")
        cls.noisy = cls.files.synth("noisy.wav", "--noise", "900", "--seed", "8")

    def plot(self, *args):
        r = run("plot", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout + r.stderr, "")
        return r

    def assertPicture(self, path, kind):
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(MAGIC[kind]), data[:16])
        self.assertGreater(len(data), 10000, "a picture with content")
        if kind == "svg":
            self.assertIn(b"</svg>", data[-100:])
        if kind == "pdf":
            self.assertIn(b"%%EOF", data[-100:])

    def test_every_picture_type(self):
        for ext in ("png", "svg", "pdf", "PNG"):
            with self.subTest(ext):
                out = self.files.path("clean." + ext)
                self.plot(self.clean, "-o", out)
                self.assertPicture(out, ext.lower())
        self.assertEqual([n for n in os.listdir(self.files.dir.name) if n.startswith(".")], [],
                         "no temporary file left")

    def test_the_title_tells_what_decode_read(self):
        silence = self.files.write_pcm("silence.wav", b"\0\0" * 44100)
        backward = self.files.synth("backward.wav", "--backward", "--period", "30")
        cases = [(self.clean, "svg", "the attempt accepted"),
                 (self.noisy, "pdf", "the last attempt that framed"),
                 (silence, "svg", "no attempt of the sweep framed anything"),
                 (backward, "pdf", "the attempt accepted")]
        for path, ext, chosen in cases:
            with self.subTest(os.path.basename(path)):
                decoded = run("decode", path).stdout.split("\n")[-2]
                out = self.files.path("title." + ext)
                self.plot(path, "-o", out)
                read = "read " + decoded if decoded else "no read"
                title = document_title(out)
                self.assertTrue(title.startswith(os.path.basename(path) + ": " + read + " | showing pass "), title)
                self.assertIn(chosen, title)
        self.assertNotEqual(run("decode", self.noisy).stdout.split("\n")[-2], CARD, "a failing fixture")

        out = self.files.path("asked.svg")
        self.plot(self.clean, "-o", out, "--pass", "3", "--window", "5")
        title = document_title(out)
        self.assertIn("read %s | showing pass 3 (sensitivity 0.35), window 5 as asked; "
                      "the result came from pass 0, window 7" % CARD, title)

    def test_attempts_and_ranges_are_accepted(self):
        cases = [
            ["--pass", "3", "--window", "5"],
            ["--pass", "9", "--window", "2"],
            ["--from", "0.1", "--to", "0.102"],      # a few pulses: the samples themselves
            ["--from", "0.15"],
            ["--to", "0.05"],                        # before the swipe: no pulses in view
            ["--from", "0", "--to", "100"],          # beyond the end: up to the end
        ]
        for options in cases:
            with self.subTest(" ".join(options)):
                out = self.files.path("range.png")
                self.plot(self.noisy, "-o", out, *options)
                self.assertPicture(out, "png")

    def test_errors_leave_nothing_behind(self):
        f = self.files
        rate48k = f.write_pcm("rate48k.wav", b"\0\0" * 48000, rate=48000)
        text = f.path("text.wav")
        with open(text, "w") as out:
            out.write("not a sound file\n" * 20)
        out_dir = f.path("out")
        os.mkdir(out_dir)
        target = os.path.join(out_dir, "x.png")
        cases = [
            ([f.path("missing.wav"), "-o", target], "cannot open"),
            ([text, "-o", target], "not a readable sound file"),
            ([rate48k, "-o", target], "48000"),
            ([self.clean, "-o", os.path.join(out_dir, "x.jpg")], ".png, .svg or .pdf"),
            ([self.clean, "-o", os.path.join(out_dir, "x")], ".png, .svg or .pdf"),
            ([self.clean, "-o", os.path.join(out_dir, "no_dir", "x.png")], "cannot write"),
            ([self.clean, "-o", out_dir + "/"], ".png, .svg or .pdf"),
            ([self.clean, "-o", target, "--pass", "10", "--window", "7"], "--pass"),
            ([self.clean, "-o", target, "--pass", "1"], "go together"),
            ([self.clean, "-o", target, "--pass", "1", "--window", "1"], "--window"),
            ([self.clean, "-o", target, "--from", "0.2", "--to", "0.1"], "--to"),
            ([self.clean, "-o", target, "--from", "-1"], "--from"),
            ([self.clean, "-o", target, "--from", "50"], "nothing of the recording"),
            ([self.clean, "-o", target, "--frobnicate"], "unexpected argument"),
            ([self.clean], "-o PICTURE"),
        ]
        for args, mention in cases:
            with self.subTest(" ".join(os.path.basename(a) for a in args)):
                r = run("plot", *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(len(r.stderr.strip().split("\n")), 1, r.stderr)
                self.assertTrue(r.stderr.startswith("track2: "), r.stderr)
                self.assertIn(mention, r.stderr)
                self.assertEqual(os.listdir(out_dir), [], "nothing written")

    def test_a_failed_plot_keeps_the_picture_already_there(self):
        out = self.files.path("kept.png")
        with open(out, "wb") as f:
            f.write(b"old picture")
        r = run("plot", self.files.path("missing.wav"), "-o", out)
        self.assertEqual(r.returncode, 2)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"old picture")
        # An output the renaming cannot replace: a folder of that name.
        folder = self.files.path("folder.png")
        os.mkdir(folder)
        r = run("plot", self.clean, "-o", folder)
        self.assertEqual(r.returncode, 2)
        self.assertIn("cannot write", r.stderr)
        self.assertEqual(os.listdir(folder), [])
        self.assertFalse([n for n in os.listdir(self.files.dir.name) if n.startswith(".folder.png")])
        self.plot(self.clean, "-o", out)
        self.assertPicture(out, "png")


class AccuracyPlot(unittest.TestCase):
    def test_the_map_as_a_picture_beside_the_same_table(self):
        with tempfile.TemporaryDirectory() as d:
            table = run("accuracy", "--quick", "--seeds", "1")
            self.assertEqual(table.returncode, 0, table.stderr)
            self.assertEqual(table.stderr, "", "no progress line when standard error is no terminal")
            for ext in ("png", "svg", "pdf"):
                with self.subTest(ext):
                    out = os.path.join(d, "map." + ext)
                    r = run("accuracy", "--quick", "--seeds", "1", "--plot", out)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout, table.stdout)
                    with open(out, "rb") as f:
                        data = f.read()
                    self.assertTrue(data.startswith(MAGIC[ext]))
                    self.assertGreater(len(data), 10000)
            for ext in ("pdf", "svg"):
                self.assertTrue(document_title(os.path.join(d, "map." + ext)).startswith("Accuracy map: 1 swipes per cell"))
            for target, mention in ((os.path.join(d, "map.gif"), ".png, .svg or .pdf"),
                                    (os.path.join(d, "no_dir", "map.png"), "cannot write")):
                r = run("accuracy", "--quick", "--seeds", "1", "--plot", target)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, "", "refused before the long run")
                self.assertEqual(len(r.stderr.strip().split("\n")), 1, r.stderr)
                self.assertIn(mention, r.stderr)
            self.assertEqual(sorted(os.listdir(d)), ["map.pdf", "map.png", "map.svg"])

    def test_progress_on_a_terminal(self):
        master, slave = pty.openpty()
        try:
            p = subprocess.run([TRACK2, "accuracy", "--quick", "--seeds", "1"], stdout=subprocess.PIPE,
                               stderr=slave, timeout=120)
            os.close(slave)
            slave = None
            seen = b""
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        self.assertEqual(p.returncode, 0)
        text = seen.decode()
        self.assertIn("\r", text)
        self.assertNotIn("\n", text, "a single line, rewritten in place")
        self.assertIn("36 of 36 (100 %)", text)
        self.assertTrue(text.endswith("\r\x1b[K"), "the line is cleared at the end")


if __name__ == "__main__":
    TRACK2 = sys.argv.pop(1)
    unittest.main()
