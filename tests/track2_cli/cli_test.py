"""The track2 command-line tool: decoding files, buffers, formats, pictures, and its errors.

usage: cli_test.py TRACK2_EXECUTABLE [unittest arguments]
"""
import ctypes
import ctypes.util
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


class SndFile:
    """libsndfile itself, through ctypes, to write the fixtures Python's wave module cannot (FLAC,
    24-bit, float): the same library the tool reads them with, as any recorder would use."""

    WAV, FLAC = 0x010000, 0x170000
    PCM_U8, PCM_16, PCM_24, FLOAT = 0x0005, 0x0002, 0x0003, 0x0006

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                    ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    lib = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
    lib.sf_writef_double.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    lib.sf_writef_double.restype = ctypes.c_int64
    lib.sf_close.argtypes = [ctypes.c_void_p]

    @classmethod
    def write(cls, path, channels_of_samples, rate, container, subtype):
        """Writes 16-bit sample values (one list per channel), scaled to the file's format."""
        channels = len(channels_of_samples)
        frames = len(channels_of_samples[0])
        info = cls.Info(0, rate, channels, container | subtype, 0, 0)
        f = cls.lib.sf_open(path.encode(), 0x20, ctypes.byref(info))
        assert f, "libsndfile cannot write " + path
        data = (ctypes.c_double * (frames * channels))()
        for c, samples in enumerate(channels_of_samples):
            for i, v in enumerate(samples):
                data[i * channels + c] = v / 32768.0
        written = cls.lib.sf_writef_double(f, data, frames)
        cls.lib.sf_close(f)
        assert written == frames
        return path


def card_bits(text, lrc_flips=0, wrong_characters=()):
    """A card's F2F bits: zeros, the characters with odd parity, the LRC character, zeros. With
    `lrc_flips` of the LRC's data bits flipped, or a data bit flipped in each of
    `wrong_characters` (two or more), it is a card no reader can check."""
    def char(v):
        bits = [(v >> j) & 1 for j in range(4)]
        return "".join(map(str, bits)) + ("1" if sum(bits) % 2 == 0 else "0")
    lrc = 0
    for c in text:
        lrc ^= ord(c) - 48
    lrc ^= (1 << lrc_flips) - 1
    chars = [char(ord(c) - 48) for c in text]
    for i in wrong_characters:
        chars[i] = chars[i][:2] + ("0" if chars[i][2] == "1" else "1") + chars[i][3:]
    return "0" * 25 + "".join(chars) + char(lrc) + "0" * 25


class Decode(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = Files()

    def assertDecodes(self, path, text=CARD, *options):
        r = run("decode", path, *options)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertRegex(r.stderr, r"\Atrack2: read[^\n]*: the text passed every check[^\n]*\n\Z")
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
                self.assertRegex(r.stderr, r"\Atrack2: no read: [^\n]*\n\Z")
                self.assertTrue(r.stdout.endswith("\n"))
                self.assertEqual(r.stdout.split("\n")[-2], "")
        self.assertEqual(run("decode", tiny).stdout, "\n")
        self.assertIn("Temp decoded: ;123?\n", run("decode", short_card).stdout)

    def test_other_sample_formats_are_converted_and_the_first_channel_read(self):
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


class Verdicts(unittest.TestCase):
    """The exit status and the verdict line say what the printed text is worth."""

    def test_every_outcome(self):
        f = Files()
        good = f.synth("good.wav")
        # The card's own LRC is wrong in two columns: its text frames but can never be checked.
        unchecked = f.path("bad_lrc.wav")
        r = run("synth", "--model", "--bits", card_bits(CARD, lrc_flips=2), "-o", unchecked)
        self.assertEqual(r.returncode, 0, r.stderr)
        silence = f.write_pcm("silence.wav", b"\0\0" * 44100)
        tiny = f.write_pcm("tiny.wav", b"\1\0" * 100)
        short = f.synth("short.wav", text=";123?")
        cases = [
            (good, 0, CARD, "read: the text passed every check"),
            (unchecked, 3, CARD, "unchecked text: no attempt passed every check (that attempt: the LRC does not match)"),
            (silence, 1, "", "no read: no attempt framed a text"),
            (tiny, 1, "", "no read: fewer than 300 bytes"),
            (short, 1, "", "no read: attempts framed, but the last framed text is shorter than 16"),
        ]
        for path, status, text, verdict in cases:
            with self.subTest(os.path.basename(path)):
                r = run("decode", path)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertEqual(r.stdout.split("\n")[-2], text)
                self.assertEqual(len(r.stderr.split("\n")), 2, "one verdict line")
                self.assertTrue(r.stderr.startswith("track2: " + verdict), r.stderr)
        # Buffer by buffer, the last buffer's decode is the verdict, as it is the control's text.
        body = f.samples(unchecked) + [0] * 44100
        both = f.write_pcm("then_silence.wav", struct.pack("<%dh" % len(body), *body))
        r = run("decode", both, "--buffer-seconds", "1")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("(the last buffer's decode)", r.stderr)
        r = run("decode", unchecked, "--buffer-seconds", "5")
        self.assertEqual(r.returncode, 3, r.stderr)


class Recordings(unittest.TestCase):
    """Any recording: formats, rates, channels, raw samples; the control's own format untouched."""

    @classmethod
    def setUpClass(cls):
        cls.files = Files()
        # A swipe as a sound card running at 48 kHz records it, and the same at 44.1 kHz.
        cls.at48k = cls.files.path("card48k.wav")
        r = run("synth", "--preset", "accelerating", "--text", CARD, "--rate", "48000", "--write-rate", "48000",
                "-o", cls.at48k)
        assert r.returncode == 0, r.stderr
        cls.at44k = cls.files.path("card44k.wav")
        r = run("synth", "--preset", "accelerating", "--text", CARD, "--snr", "20", "--seed", "5", "-o", cls.at44k)
        assert r.returncode == 0, r.stderr

    def decodes(self, *args):
        r = run("decode", *args)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.split("\n")[-2], CARD)
        return r

    def test_rates_formats_and_channels(self):
        with wave.open(self.at48k, "rb") as w:
            self.assertEqual(w.getframerate(), 48000)
        swipe48 = self.files.samples(self.at48k)
        swipe44 = self.files.samples(self.at44k)
        hum = [round(3000 * ((i % 200) / 100 - 1)) for i in range(len(swipe48))]  # another channel: noise
        W, F = SndFile.WAV, SndFile.FLAC
        cases = [
            ("48k.wav", [swipe48], 48000, W, SndFile.PCM_16, []),
            ("48k_24bit.flac", [swipe48], 48000, F, SndFile.PCM_24, []),
            ("48k_stereo_float.wav", [hum, swipe48], 48000, W, SndFile.FLOAT, ["--channel", "2"]),
            ("48k_stereo_8bit.wav", [swipe48, hum], 48000, W, SndFile.PCM_U8, ["--channel", "1"]),
            ("44k_24bit.wav", [swipe44], 44100, W, SndFile.PCM_24, []),
            ("44k_16bit.flac", [swipe44, hum[: len(swipe44)]], 44100, F, SndFile.PCM_16, []),
        ]
        for name, channels, rate, container, subtype, options in cases:
            with self.subTest(name):
                path = SndFile.write(self.files.path(name), channels, rate, container, subtype)
                self.decodes(path, *options)
        # The 48 kHz recording, resampled by the tool, next to a channel that holds no card.
        stereo = SndFile.write(self.files.path("wrong_channel.wav"), [hum, swipe48], 48000, W, SndFile.PCM_16)
        r = run("decode", stereo)
        self.assertNotEqual(r.returncode, 0, "the first channel by default: the hum")
        r = run("decode", stereo, "--channel", "3")
        self.assertEqual(r.returncode, 2)
        self.assertIn("has 2 channels; there is no channel 3", r.stderr)

    def test_the_controls_format_is_decoded_untouched(self):
        # The same samples as a 44.1 kHz mono 16-bit WAV (what the control saves), as raw
        # samples, as the second channel of a 16-bit stereo WAV, and as 32-bit floats: the same
        # lines, byte for byte.
        samples = self.files.samples(self.at44k)
        pcm = struct.pack("<%dh" % len(samples), *samples)
        raw = self.files.path("card.raw")
        with open(raw, "wb") as out:
            out.write(pcm)
        noise = [(i * 7919) % 4001 - 2000 for i in range(len(samples))]
        stereo = self.files.write_pcm(
            "card_stereo.wav", b"".join(struct.pack("<hh", n, s) for n, s in zip(noise, samples)), channels=2)
        raw_stereo = self.files.path("card_stereo.raw")
        with open(stereo, "rb") as src:
            with open(raw_stereo, "wb") as out:
                out.write(src.read()[44:])
        floats = self.files.write_float("card_float.wav", [v / 32768.0 for v in samples])
        reference = self.decodes(self.at44k)
        self.assertGreater(reference.stdout.count("Temp decoded: "), 1, "a swipe the sweep works at")
        for args in ([raw, "--rate", "44100"], [stereo, "--channel", "2"],
                     [raw_stereo, "--rate", "44100", "--channels", "2", "--channel", "2"], [floats]):
            with self.subTest(os.path.basename(args[0])):
                r = self.decodes(*args)
                self.assertEqual(r.stdout, reference.stdout)
                self.assertEqual(r.stderr, reference.stderr)
        # Raw samples at another rate are resampled too.
        swipe48 = self.files.samples(self.at48k)
        raw48 = self.files.path("card48k.raw")
        with open(raw48, "wb") as out:
            out.write(struct.pack("<%dh" % len(swipe48), *swipe48))
        self.decodes(raw48, "--rate", "48000")

    def test_bad_input_options(self):
        cases = [
            ([self.at44k, "--channel", "0"], "--channel"),
            ([self.at44k, "--channel", "x"], "--channel"),
            ([self.at44k, "--channel"], "--channel"),
            ([self.at44k, "--rate", "-5"], "--rate"),
            ([self.at44k, "--channels", "0"], "--channels"),
        ]
        for args, mention in cases:
            with self.subTest(" ".join(args[1:])):
                for command in ("decode", "plot"):
                    extra = ["-o", self.files.path("x.png")] if command == "plot" else []
                    r = run(command, *args, *extra)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertEqual(r.stdout, "")
                    self.assertIn(mention, r.stderr)
                    self.assertEqual(len(r.stderr.strip().split("\n")), 1, r.stderr)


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

    def test_option_errors_name_the_option_and_its_range(self):
        good = self.files.synth("good.wav")
        out = self.files.path("never.wav")
        cases = [
            (["synth", "--model", "--text", CARD, "--snr", "300", "-o", out], "--snr: 300 (a number from -40 to 200)"),
            (["synth", "--preset", "nope", "--text", CARD, "-o", out], "one of clean, accelerating"),
            (["synth", "--model", "--bits", "01x", "-o", out], "--bits: 01x"),
            # --lead is seconds for the model and samples for the simple synthesizer.
            (["synth", "--model", "--text", CARD, "--lead", "5000", "-o", out], "--lead: 5000 (a number from 0 to 3600)"),
            (["synth", "--text", CARD, "--lead", "0.5", "-o", out], "--lead: 0.5 (a whole number from 0 to"),
            (["synth", "--text", CARD, "--shape", "square", "-o", out], "one of bell, lorentzian"),
            (["synth", "--text", CARD, "--wobble", "0.9", "-o", out], "from 0, under 0.9"),
            (["synth", "--text", CARD, "-o", out, "--seed"], "--seed needs a value"),
            (["synth", "--text", CARD, "--speed", "10", "-o", out], "unexpected argument --speed"),
            (["accuracy", "--seeds", "0"], "--seeds: 0 (a whole number from 1 to 100000)"),
            (["decode", good, "--pass", "1"], "unexpected argument --pass"),
            (["plot", good, "-o"], "-o needs a value"),
        ]
        for args, mention in cases:
            with self.subTest(" ".join(args)):
                self.assertFails(args, mention)
                self.assertFalse(os.path.exists(out))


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
        failing = self.files.path("failing.wav")   # two characters wrong on the card: never checked
        self.assertEqual(run("synth", "--model", "--bits", card_bits(CARD, wrong_characters=(3, 7)), "--snr", "30",
                             "-o", failing).returncode, 0)
        cases = [(self.clean, "svg", "showing pass ", "the attempt accepted"),
                 (self.noisy, "pdf", "showing the second reading",
                  "whose text passed every check after no attempt of the sweep was accepted"),
                 (failing, "pdf", "showing pass ", "the last attempt that framed"),
                 (silence, "svg", "showing pass ", "no attempt of the sweep framed anything"),
                 (backward, "pdf", "showing pass ", "the attempt accepted")]
        for path, ext, shown, chosen in cases:
            with self.subTest(os.path.basename(path)):
                decoded = run("decode", path).stdout.split("\n")[-2]
                out = self.files.path("title." + ext)
                self.plot(path, "-o", out)
                read = "read " + decoded if decoded else "no read"
                title = document_title(out)
                self.assertTrue(title.startswith(os.path.basename(path) + ": " + read + " | " + shown), title)
                self.assertIn(chosen, title)
        self.assertEqual(run("decode", self.noisy).stdout.split("\n")[-2], CARD)
        self.assertEqual(run("decode", failing).returncode, 3, "a failing fixture")
        out = self.files.path("failing.svg")
        self.plot(failing, "-o", out)
        self.assertIn("; second reading: ", document_title(out), "why the second reading read nothing")

        # --second: the second reading whether it read or not (on a text the sweep accepted it
        # runs alone, on the buffer as the decode left it).
        for path, verdict in ((failing, ": no checked read: "), (self.clean, ": it read " + CARD)):
            with self.subTest("--second " + os.path.basename(path)):
                out = self.files.path("second.svg")
                self.plot(path, "-o", out, "--second")
                title = document_title(out)
                self.assertIn("showing the second reading, as asked (--second)", title)
                self.assertIn(verdict, title)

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
        text = f.path("text.wav")
        with open(text, "w") as out:
            out.write("not a sound file\n" * 20)
        out_dir = f.path("out")
        os.mkdir(out_dir)
        target = os.path.join(out_dir, "x.png")
        cases = [
            ([f.path("missing.wav"), "-o", target], "cannot open"),
            ([text, "-o", target], "not a readable sound file"),
            ([self.clean, "-o", target, "--channel", "2"], "no channel 2"),
            ([self.clean, "-o", os.path.join(out_dir, "x.jpg")], ".png, .svg or .pdf"),
            ([self.clean, "-o", os.path.join(out_dir, "x")], ".png, .svg or .pdf"),
            ([self.clean, "-o", os.path.join(out_dir, "no_dir", "x.png")], "cannot write"),
            ([self.clean, "-o", out_dir + "/"], ".png, .svg or .pdf"),
            ([self.clean, "-o", target, "--pass", "10", "--window", "7"], "--pass"),
            ([self.clean, "-o", target, "--pass", "1"], "go together"),
            ([self.clean, "-o", target, "--second", "--pass", "1", "--window", "7"], "--second"),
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
                self.assertTrue(document_title(os.path.join(d, "map." + ext)).startswith("Accuracy map over the swipe model: 1 swipes per cell"))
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
        self.assertIn("32 of 32 (100 %)", text)
        self.assertTrue(text.endswith("\r\x1b[K"), "the line is cleared at the end")


class AccuracyFiles(unittest.TestCase):
    """The outcomes over recordings of a known card."""

    def test_every_outcome_over_recordings(self):
        f = Files()
        other = ";4111111111111111=2512101?"
        good = f.synth("good.wav")
        unchecked = f.path("bad_lrc.wav")
        self.assertEqual(run("synth", "--model", "--bits", card_bits(CARD, lrc_flips=2), "-o", unchecked).returncode, 0)
        wrong_card = f.synth("other.wav", text=other)
        silence = f.write_pcm("silence.wav", b"\0\0" * 44100)
        at48k = f.path("48k.flac")
        swipe = f.path("48k.wav")
        self.assertEqual(run("synth", "--preset", "clean", "--text", CARD, "--rate", "48000", "--write-rate", "48000",
                             "-o", swipe).returncode, 0)
        SndFile.write(at48k, [f.samples(swipe)], 48000, SndFile.FLAC, SndFile.PCM_16)
        r = run("accuracy", "--card", CARD, good, unchecked, wrong_card, silence, at48k)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.split("\n")
        expected = [(good, "correct " + CARD), (unchecked, "unchecked text " + CARD),
                    (wrong_card, "FALSE checked read " + other), (silence, "no read"), (at48k, "correct " + CARD)]
        for line, (path, outcome) in zip(lines, expected):
            self.assertEqual(line, "%s: sweep alone: %s | with the second reading: %s" % (path, outcome, outcome))
        self.assertIn("sweep alone              5 recordings: 2 correct, 1 unchecked texts, 1 false checked reads, "
                      "1 no reads", r.stdout)

        for args, mention in ((["--card", CARD], "FILE"), (["--card", CARD, "--quick", good], "FILE"),
                              (["--channel", "2"], "FILE"),
                              (["--card", "A1", good], "--card"), ([good, f.path("missing.wav")], "cannot open")):
            with self.subTest(" ".join(args)):
                r = run("accuracy", *args)
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertEqual(r.stdout, "")
                self.assertIn(mention, r.stderr)


if __name__ == "__main__":
    TRACK2 = sys.argv.pop(1)
    unittest.main()
