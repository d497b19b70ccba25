// quillmoor-synth: renders a note score (game/audio/README.txt) to an Ogg Vorbis file.
// Everything is deterministic (fixed noise seed, fixed stream serial), so two builds give the
// same bytes.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Turns a text score into one stereo Vorbis stream scaled to a set peak. ReadScore parses and
// checks the whole score, Render adds the notes into a mono buffer per voice, filters those
// buffers and mixes them, and WriteOgg encodes the interleaved result. Time is counted in whole
// steps up to Render, which converts it to seconds and then to sample frames. One noise generator
// serves the whole rendering, so changing the order in which notes are drawn changes the noise in
// later ones. Errors thrown along the way are caught in main.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Fail : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Wave { Sine, Square, Saw, Triangle, Noise, Drums };

// Envelope times are in seconds, and sustain is a level relative to the attack's peak of 1.
// ReadScore fills the settings; Render then fills the buffer, which can outlast the song because
// releases, drums and echoes ring on.
struct Voice {
  std::string name;
  Wave wave = Wave::Sine;
  double volume = 0.5, pan = 0.0;
  double attack = 0.005, decay = 0.1, sustain = 0.7, release = 0.1;
  double detune = 0.0;   // cents of a second oscillator; 0: none
  double vibrato = 0.0;  // depth in cents
  double rate = 5.0;     // vibrato rate, Hz
  double slide = 0.0;    // semitones over the note's length
  double cutoff = 0.0;   // one-pole low-pass, Hz; 0: none
  double echo = 0.0;     // delay in ms; 0: none
  double feedback = 0.3;
  std::vector<float> buffer;  // mono, the whole song
};

// Several keys sound together as a chord. Without keys the note is a rest: its steps pass and
// nothing sounds.
struct Note {
  std::vector<int> keys;  // MIDI numbers, or drum letters for the drum voice
  int steps = 1;
  double velocity = 1.0;
};

struct Pattern {
  std::map<std::string, std::vector<Note>> lines;
  // The longest line sets the pattern's length. Lines of 16 and 12 steps give 16, so the second
  // voice is silent for the last 4; a pattern without lines gives 0.
  int Steps() const {
    int longest = 0;
    for (auto& [name, notes] : lines) {
      int n = 0;
      for (auto& note : notes) n += note.steps;
      longest = std::max(longest, n);
    }
    return longest;
  }
};

struct Score {
  double tempo = 120.0;
  int stepsPerBeat = 4;
  double gainDb = -1.0;
  bool wrapTail = true;
  std::vector<Voice> voices;
  std::map<std::string, Pattern> patterns;
  std::vector<std::string> song;

  // Tempo is in beats per minute: 120 with 4 steps per beat gives 60 / 120 / 4 = 0.125 s.
  double StepSeconds() const { return 60.0 / tempo / stepsPerBeat; }
  // The result points into the voices vector, so it holds only until another voice is added.
  Voice* FindVoice(const std::string& name) {
    for (auto& v : voices)
      if (v.name == name) return &v;
    return nullptr;
  }
};

// Fixed-seed generator for noise, so output is reproducible.
struct Noise {
  // Must not be zero: the shifts and xors below would then yield zero for ever.
  uint32_t state = 0x2545F491u;
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The state runs from 1 to 2^32 - 1, so the result lies strictly between -1 and 1.
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

// Gives the MIDI number for a letter, an optional # or b, and exactly one octave digit. "a4" is 12
// * 5 + 9 = 69, "c#4" is 61 and "bb3" is 58: the first b is the note, the second the flat.
int ParseKey(const std::string& text, const std::string& where) {
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  if (text.size() < 2) throw Fail(where + ": bad note \"" + text + "\"");
  char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  if (letter < 'a' || letter > 'g') throw Fail(where + ": bad note \"" + text + "\"");
  int key = base[letter - 'a'];
  size_t i = 1;
  if (text[i] == '#') key++, i++;
  else if (text[i] == 'b' && i + 1 < text.size()) key--, i++;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])) || i + 1 != text.size())
    throw Fail(where + ": bad note \"" + text + "\"");
  int octave = text[i] - '0';
  return 12 * (octave + 1) + key;
}

double ParseNumber(const std::string& text, const std::string& where) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The terminator must be reached, so "12x" is refused, as are infinities and NaN, which strtod
  // itself accepts.
  if (text.empty() || *end || !std::isfinite(v)) throw Fail(where + ": bad number \"" + text + "\"");
  return v;
}

// "KEY[+KEY...][:STEPS][@VELOCITY]" or "-[:STEPS]" for a rest.
Note ParseNote(const std::string& token, bool drums, const std::string& where) {
  Note note;
  std::string body = token;
  if (auto at = body.find('@'); at != std::string::npos) {
    note.velocity = ParseNumber(body.substr(at + 1), where);
    body.resize(at);
  }
  if (auto colon = body.find(':'); colon != std::string::npos) {
    double steps = ParseNumber(body.substr(colon + 1), where);
    if (steps < 1 || steps > 4096 || steps != std::floor(steps))
      throw Fail(where + ": bad length in \"" + token + "\"");
    note.steps = static_cast<int>(steps);
    body.resize(colon);
  }
  if (body == "-") return note;
  std::stringstream parts(body);
  std::string part;
  while (std::getline(parts, part, '+')) {
    if (drums) {
      if (part.size() != 1 || std::string("ksho").find(part[0]) == std::string::npos)
        throw Fail(where + ": bad drum \"" + part + "\" (k, s, h, o)");
      // Drum voices keep the letter's character code here instead of a MIDI number; Render passes
      // it to AddDrum as the kind.
      note.keys.push_back(part[0]);
    } else {
      note.keys.push_back(ParseKey(part, where));
    }
  }
  return note;
}

Wave ParseWave(const std::string& text, const std::string& where) {
  static const std::map<std::string, Wave> waves = {
      {"sine", Wave::Sine},   {"square", Wave::Square}, {"saw", Wave::Saw},
      {"triangle", Wave::Triangle}, {"noise", Wave::Noise}, {"drums", Wave::Drums}};
  auto it = waves.find(text);
  if (it == waves.end()) throw Fail(where + ": unknown wave \"" + text + "\"");
  return it->second;
}

// Reads line by line, with pattern telling whether a pattern block is open. Names must be defined
// before use: voices before the patterns that play them, patterns before the song line. Render
// relies on these checks and looks names up without testing the result.
Score ReadScore(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Fail(path + ": cannot read");
  Score score;
  Pattern* pattern = nullptr;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::string where = path + ":" + std::to_string(lineNo);
    // A comment starts with '#' at the start of a word ('#' inside a note is a sharp).
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
        line.resize(i);
        break;
      }
    }
    std::stringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    auto need = [&](size_t n) {
      if (rest.size() != n) throw Fail(where + ": \"" + first + "\" takes " + std::to_string(n) + " value(s)");
    };
    // Inside a block only voice lines and "end" are understood; a word such as "tempo" is refused
    // there for lacking the colon.
    if (pattern) {
      if (first == "end") {
        pattern = nullptr;
        continue;
      }
      if (first.back() != ':') throw Fail(where + ": expected \"VOICE:\" or \"end\"");
      std::string name = first.substr(0, first.size() - 1);
      Voice* voice = score.FindVoice(name);
      if (!voice) throw Fail(where + ": unknown voice \"" + name + "\"");
      // A second line for the same voice in this pattern continues the first instead of playing
      // alongside it.
      auto& notes = pattern->lines[name];
      // "( TOKENS )xN" repeats the tokens N times; groups do not nest.
      std::vector<Note> group;
      bool inGroup = false;
      for (auto& token : rest) {
        if (token == "(") {
          if (inGroup) throw Fail(where + ": groups do not nest");
          inGroup = true;
          group.clear();
        } else if (token.rfind(")x", 0) == 0) {
          if (!inGroup) throw Fail(where + ": \")\" without \"(\"");
          double n = ParseNumber(token.substr(2), where);
          if (n < 1 || n > 256 || n != std::floor(n)) throw Fail(where + ": bad repeat \"" + token + "\"");
          // "( c4 d4 )x3" appends six notes. The group is collected apart from notes, so the
          // vector never inserts from itself.
          for (int i = 0; i < static_cast<int>(n); ++i) notes.insert(notes.end(), group.begin(), group.end());
          inGroup = false;
        } else {
          (inGroup ? group : notes).push_back(ParseNote(token, voice->wave == Wave::Drums, where));
        }
      }
      if (inGroup) throw Fail(where + ": \"(\" without \")xN\"");
    } else if (first == "tempo") {
      need(1);
      score.tempo = ParseNumber(rest[0], where);
      if (score.tempo < 10 || score.tempo > 2000) throw Fail(where + ": tempo out of range");
    } else if (first == "steps") {
      need(1);
      score.stepsPerBeat = static_cast<int>(ParseNumber(rest[0], where));
      if (score.stepsPerBeat < 1 || score.stepsPerBeat > 16) throw Fail(where + ": steps out of range");
    } else if (first == "gain") {
      need(1);
      score.gainDb = ParseNumber(rest[0], where);
      if (score.gainDb > -0.1) throw Fail(where + ": gain must stay below -0.1 dBFS");
    } else if (first == "tail") {
      need(1);
      if (rest[0] != "wrap" && rest[0] != "keep") throw Fail(where + ": tail is wrap or keep");
      score.wrapTail = rest[0] == "wrap";
    } else if (first == "voice") {
      if (rest.size() < 2 || rest.size() % 2 != 0) throw Fail(where + ": voice NAME WAVE [KEY VALUE]...");
      if (score.FindVoice(rest[0])) throw Fail(where + ": voice \"" + rest[0] + "\" given twice");
      Voice v;
      v.name = rest[0];
      v.wave = ParseWave(rest[1], where);
      // The pointers lead into the local v, so all values must be stored before v is copied into
      // the score. A key given twice keeps its last value.
      std::map<std::string, double*> keys = {
          {"volume", &v.volume}, {"pan", &v.pan},         {"attack", &v.attack},
          {"decay", &v.decay},   {"sustain", &v.sustain}, {"release", &v.release},
          {"detune", &v.detune}, {"vibrato", &v.vibrato}, {"rate", &v.rate},
          {"slide", &v.slide},   {"cutoff", &v.cutoff},   {"echo", &v.echo},
          {"feedback", &v.feedback}};
      for (size_t i = 2; i < rest.size(); i += 2) {
        auto it = keys.find(rest[i]);
        if (it == keys.end()) throw Fail(where + ": unknown voice key \"" + rest[i] + "\"");
        *it->second = ParseNumber(rest[i + 1], where);
      }
      // Staying below 1 makes each echo quieter than the one before it.
      if (v.feedback < 0 || v.feedback > 0.9) throw Fail(where + ": feedback out of 0..0.9");
      score.voices.push_back(v);
    } else if (first == "pattern") {
      need(1);
      if (score.patterns.count(rest[0])) throw Fail(where + ": pattern \"" + rest[0] + "\" given twice");
      // A std::map never moves its elements, so this pointer stays good until "end" clears it.
      pattern = &score.patterns[rest[0]];
    } else if (first == "song") {
      // Several song lines add up, and a pattern may be named repeatedly.
      for (auto& name : rest) {
        if (!score.patterns.count(name)) throw Fail(where + ": unknown pattern \"" + name + "\"");
        score.song.push_back(name);
      }
    } else {
      throw Fail(where + ": unknown word \"" + first + "\"");
    }
  }
  if (pattern) throw Fail(path + ": pattern without \"end\"");
  if (score.song.empty()) throw Fail(path + ": no song");
  return score;
}

double Envelope(const Voice& v, double t, double gate) {
  double level;
  if (t < v.attack) level = t / v.attack;
  else if (t < v.attack + v.decay) level = 1.0 - (1.0 - v.sustain) * (t - v.attack) / v.decay;
  else level = v.sustain;
  if (t >= gate) {
    // Release from the level the envelope had at the end of the gate.
    double atGate = Envelope(v, gate - 1e-9, gate + 1.0);
    // A note shorter than its attack fades from the level it reached, not from sustain. The inner
    // call gets a later gate, so it cannot recurse again; the floor on the release avoids a
    // division by zero.
    double r = (t - gate) / std::max(v.release, 1e-4);
    level = r >= 1.0 ? 0.0 : atGate * (1.0 - r) * (1.0 - r);
  }
  return level;
}

// Smooths a waveform's jump over one sample on each side to reduce aliasing; step is the phase
// advance per sample. With step 0.01, phase 0.005 gives -0.25 and 0.995 gives 0.25. Callers add it
// at a rising jump and subtract it at a falling one.
double PolyBlep(double phase, double step) {
  if (phase < step) {
    double x = phase / step;
    return x + x - x * x - 1.0;
  }
  if (phase > 1.0 - step) {
    double x = (phase - 1.0) / step;
    return x * x + x + x + 1.0;
  }
  return 0.0;
}

// Returns the sample at the current phase, then advances it. The caller keeps phase between calls,
// starting at 0, and it is wrapped back into 0..1 because the shapes and PolyBlep expect that
// range.
double Oscillator(Wave wave, double& phase, double freq, Noise& noise) {
  double step = freq / kRate;
  double out = 0.0;
  switch (wave) {
    case Wave::Sine: out = std::sin(2.0 * kPi * phase); break;
    case Wave::Saw: out = 2.0 * phase - 1.0 - PolyBlep(phase, step); break;
    case Wave::Square:
      // The square rises at phase 0 and falls at 0.5; shifting the phase by half a period puts the
      // second correction on the fall.
      out = (phase < 0.5 ? 1.0 : -1.0) + PolyBlep(phase, step) -
            PolyBlep(std::fmod(phase + 0.5, 1.0), step);
      break;
    // A triangle has corners but no jumps, so it needs no correction.
    case Wave::Triangle: out = 1.0 - 4.0 * std::fabs(phase - 0.5); break;
    case Wave::Noise: out = noise.Next(); break;
    case Wave::Drums: break;
  }
  phase += step;
  if (phase >= 1.0) phase -= std::floor(phase);
  return out;
}

// Mixes one note into the voice's buffer, adding to what is there so chords and overlapping
// releases sum. Key 69 is 440 Hz, and 12 keys up double it.
void AddTone(Voice& v, int key, double start, double gate, double velocity, Noise& noise) {
  const double base = 440.0 * std::pow(2.0, (key - 69) / 12.0);
  const double length = gate + v.release;
  const size_t first = static_cast<size_t>(start * kRate);
  const size_t count = static_cast<size_t>(length * kRate);
  if (v.buffer.size() < first + count) v.buffer.resize(first + count, 0.0f);
  double phaseA = 0.0, phaseB = 0.0;
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / kRate;
    // The slide reaches its full interval when the gate ends and holds it through the release.
    double freq = base * std::pow(2.0, v.slide * std::min(t / gate, 1.0) / 12.0);
    // Vibrato waits 0.12 s, and its sine starts from zero there, so the pitch does not jump.
    if (v.vibrato > 0 && t > 0.12)
      freq *= std::pow(2.0, v.vibrato / 1200.0 * std::sin(2.0 * kPi * v.rate * (t - 0.12)));
    double s = Oscillator(v.wave, phaseA, freq, noise);
    if (v.detune != 0.0) {
      // Averaging the two oscillators keeps the pair within the range of one.
      s = 0.5 * (s + Oscillator(v.wave, phaseB, freq * std::pow(2.0, v.detune / 1200.0), noise));
    }
    v.buffer[first + i] += static_cast<float>(s * Envelope(v, t, gate) * velocity);
  }
}

void AddDrum(Voice& v, int kind, double start, double velocity, Noise& noise) {
  // A drum rings for its own fixed time; the note's steps only place the next note.
  const double length = kind == 'o' ? 0.45 : kind == 'k' ? 0.4 : kind == 's' ? 0.3 : 0.08;
  const size_t first = static_cast<size_t>(start * kRate);
  const size_t count = static_cast<size_t>(length * kRate);
  if (v.buffer.size() < first + count) v.buffer.resize(first + count, 0.0f);
  double phase = 0.0, low = 0.0, band = 0.0;
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / kRate;
    double s = 0.0;
    double n = noise.Next();
    low += 0.35 * (n - low);
    double high = n - low;  // noise with its lows removed
    switch (kind) {
      case 'k': {
        // The kick's pitch drops from 158 Hz towards 48 Hz, passing about 103 Hz after 25 ms.
        double f = 48.0 + 110.0 * std::exp(-t * 28.0);
        phase += f / kRate;
        s = std::sin(2.0 * kPi * phase) * std::exp(-t * 7.0) + 0.3 * high * std::exp(-t * 300.0);
        break;
      }
      case 's': {
        phase += 185.0 / kRate;
        // Smoothing the high noise again leaves a middle band for the snare's body.
        band += 0.5 * (high - band);
        s = 0.75 * band * std::exp(-t * 16.0) + 0.45 * std::sin(2.0 * kPi * phase) * std::exp(-t * 22.0);
        break;
      }
      case 'h': s = 0.35 * high * std::exp(-t * 55.0); break;
      case 'o': s = 0.4 * high * std::exp(-t * 8.0); break;
    }
    // Full level until the last 5 ms, then a straight line down to zero.
    double fade = std::min(1.0, (length - t) * 200.0);  // no click at the end
    v.buffer[first + i] += static_cast<float>(s * velocity * fade);
  }
}

// Must run once per voice, after all its notes are in. The low-pass comes first, so echoes repeat
// the filtered sound.
void ApplyFilters(Voice& v) {
  if (v.cutoff > 0) {
    double a = 1.0 - std::exp(-2.0 * kPi * v.cutoff / kRate);
    double y = 0.0;
    for (auto& s : v.buffer) s = static_cast<float>(y += a * (s - y));
  }
  if (v.echo > 0) {
    size_t delay = static_cast<size_t>(v.echo / 1000.0 * kRate);
    // A delay under one sample would add each sample to itself.
    if (delay == 0) return;
    // Room for four repeats of the last sound, at 0.3, 0.09, 0.027 and 0.0081 with the default
    // feedback.
    v.buffer.resize(v.buffer.size() + delay * 4, 0.0f);
    // Going upwards in place reads samples that already hold earlier echoes, which is what makes
    // the echo repeat.
    for (size_t i = delay; i < v.buffer.size(); ++i)
      v.buffer[i] += static_cast<float>(v.feedback * v.buffer[i - delay]);
  }
}

// Renders the song to interleaved stereo at kRate.
std::vector<float> Render(Score& score) {
  Noise noise;
  const double stepSec = score.StepSeconds();
  int totalSteps = 0;
  for (auto& name : score.song) {
    const Pattern& p = score.patterns.at(name);
    for (auto& [voiceName, notes] : p.lines) {
      Voice& v = *score.FindVoice(voiceName);
      // Each line starts at the pattern's beginning, so the voices play side by side.
      int step = totalSteps;
      for (auto& note : notes) {
        // Computed from the step count rather than summed up, so rounding errors do not build up
        // over a long song.
        double start = step * stepSec, gate = note.steps * stepSec;
        for (int key : note.keys) {
          if (v.wave == Wave::Drums) AddDrum(v, key, start, note.velocity, noise);
          else AddTone(v, key, start, gate, note.velocity, noise);
        }
        step += note.steps;
      }
    }
    totalSteps += p.Steps();
  }
  const size_t songFrames = static_cast<size_t>(std::llround(totalSteps * stepSec * kRate));
  size_t frames = songFrames;
  for (auto& v : score.voices) {
    ApplyFilters(v);
    // Kept tails lengthen the output to the longest voice buffer.
    if (!score.wrapTail) frames = std::max(frames, v.buffer.size());
  }
  std::vector<float> out(frames * 2, 0.0f);
  for (auto& v : score.voices) {
    // Equal-power panning: the squares of both gains add up to the volume's square. Centre gives
    // about 0.707 on each side, and -1 gives left only.
    double angle = (std::clamp(v.pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
    double gl = std::cos(angle) * v.volume, gr = std::sin(angle) * v.volume;
    for (size_t i = 0; i < v.buffer.size(); ++i) {
      size_t f = i;
      // In a song of 88200 frames, sample 90000 lands on frame 1800, so a looped file carries its
      // tail across the seam. A song without length has no frames, and the next test skips
      // everything.
      if (score.wrapTail) f = songFrames ? i % songFrames : 0;  // tails continue at the start
      if (f >= frames) continue;
      out[2 * f] += static_cast<float>(v.buffer[i] * gl);
      out[2 * f + 1] += static_cast<float>(v.buffer[i] * gr);
    }
  }
  float peak = 0.0f;
  for (float s : out) peak = std::max(peak, std::fabs(s));
  if (peak > 0.0f) {
    // The loudest sample ends at the gain setting whatever the mix was, so voice volumes matter
    // only relative to each other. At -1 dB the target is about 0.891, and a peak of 2 is scaled
    // by about 0.446. Silence is left alone, as there is no peak to divide by.
    float scale = static_cast<float>(std::pow(10.0, score.gainDb / 20.0)) / peak;
    for (float& s : out) s *= scale;
  }
  return out;
}

void WriteOgg(const std::vector<float>& samples, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw Fail(path + ": cannot write");
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, 2, kRate, 0.4f) != 0) throw Fail("vorbis encoder refused the set-up");
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "ENCODER", "quillmoor-synth");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x51554C4C);  // fixed serial: reproducible files
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  // The three header packets must come first and in this order; flushing them afterwards makes the
  // audio start on a fresh page.
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  ogg_page page;
  // Once a write falls short this stays false and later writes are skipped; the encoder still runs
  // to its end, and the failure is reported after cleanup.
  bool ok = true;
  auto write = [&](const ogg_page& p) {
    ok = ok && std::fwrite(p.header, 1, static_cast<size_t>(p.header_len), file) == static_cast<size_t>(p.header_len);
    ok = ok && std::fwrite(p.body, 1, static_cast<size_t>(p.body_len), file) == static_cast<size_t>(p.body_len);
  };
  while (ogg_stream_flush(&stream, &page)) write(page);
  const size_t frames = samples.size() / 2;
  const size_t chunk = 4096;
  // Runs one extra round with n = 0 after the last samples, which tells the encoder that the
  // stream ends and lets it hand out its remaining blocks.
  for (size_t pos = 0;; pos += chunk) {
    size_t n = pos < frames ? std::min(chunk, frames - pos) : 0;
    if (n) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        buffer[0][i] = samples[2 * (pos + i)];
        buffer[1][i] = samples[2 * (pos + i) + 1];
      }
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page)) write(page);
      }
    }
    if (!n) break;
  }
  while (ogg_stream_flush(&stream, &page)) write(page);
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  // Closing comes first in the test, so the file is closed even after a failed write, and errors
  // that show up only when buffered data is flushed are noticed too.
  if (std::fclose(file) != 0 || !ok) throw Fail(path + ": write failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[2]) != "-o") {
    std::fprintf(stderr, "usage: quillmoor-synth SCORE -o OUT.ogg\n");
    return 2;
  }
  try {
    Score score = ReadScore(argv[1]);
    std::vector<float> samples = Render(score);
    WriteOgg(samples, argv[3]);
    std::printf("%s: %.2f s\n", argv[3], static_cast<double>(samples.size() / 2) / kRate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmoor-synth: %s\n", e.what());
    // This also runs when the score itself is bad, so an earlier output under the same name does
    // not survive a failed run.
    std::remove(argv[3]);
    return 1;
  }
  return 0;
}
