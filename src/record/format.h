#pragma once
// The game record's file format: what a run took in (frame times, pointer and app events,
// outside answers), with the start it took them from (build, seed, settings, store), in
// append-only chunks.
//
// A file is a sequence of chunks, each complete on its own:
//   "DLRC" | type (1 byte) | stored length (u32) | raw length (u32) | CRC-32 of the stored bytes
//   (u32) | stored bytes (zlib; all integers little-endian)
// Types: Session (a JSON header: one launch of the app), Frames (a run of frames, delta-coded
// from the chunk's first frame on, so each chunk decodes alone), End (a JSON summary: how the
// launch ended, its frames and score). A resumed game adds a Session to the same file. The
// writer appends whole chunks and never rewrites one, so a killed app leaves every chunk up to
// its last flush readable; the reader stops at a torn tail and reports it.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/input/input.h"

namespace record {

constexpr int kFormatVersion = 1;
// The build that wrote a record: a hash of the game's sources and assets (made at build time).
const char* BuildId();

enum class ChunkType : uint8_t { Session = 1, Frames = 2, End = 3 };

struct AppEvent {
  uint8_t kind = 0;  // eng::RunObserver::AppEventKind
  uint8_t from = 0;  // eng::RunObserver::From (Outside or Script)
};

struct Answer {
  std::string service, key, value;
};

// One frame's inputs, in the order the frame loop takes them.
struct Frame {
  float dt = 0.0f;                 // the frame time applied
  std::vector<AppEvent> events;    // app events from outside and from a script, in order
  eng::Input::Queued input;        // what the pointer sampling took in
  std::vector<Answer> answers;     // outside answers read in this frame, in order
  bool killed = false;             // the process ended here (a script's kill, or a crash)
  bool operator==(const Frame& o) const;
};

struct Session {
  nlohmann::json header;           // see recorder.cpp: build, seed, settings, store, files
  std::vector<Frame> frames;
  nlohmann::json end;              // null when the launch did not end cleanly
};

struct ReadResult {
  std::vector<Session> sessions;
  bool ok = false;                 // at least one session header was read
  bool truncated = false;          // the file ends in the middle of a chunk (a killed writer)
  bool damaged = false;            // a chunk's checksum, length or contents are wrong
  std::string error;               // what was wrong, for the log and the verifier
  uint64_t validBytes = 0;         // bytes up to the end of the last good chunk
};

// Chunk coding.
std::string EncodeChunk(ChunkType type, const std::string& raw);
std::string EncodeFrames(uint64_t firstFrame, const std::vector<Frame>& frames);
bool DecodeFrames(const std::string& raw, uint64_t& firstFrame, std::vector<Frame>& frames, std::string& error);

ReadResult ReadRecordBytes(const std::string& bytes);
// The bytes of a record from what was read (each launch's header, its frames in one chunk and
// its end when it has one): a record edited in memory, written back.
std::string EncodeRecord(const ReadResult& record);
ReadResult ReadRecordFile(const std::string& path);

// Frame times of a windowed run are rounded to this step before they are applied, so that they
// code as small deltas: dt = ticks / kTicksPerSecond. The rounding carries its remainder on to
// the next frame, so the game's clock keeps to the wall clock within one step.
constexpr double kTicksPerSecond = 1000.0;
float TicksToSeconds(int64_t ticks);

}  // namespace record
