#pragma once
// Control samples: a small good file of each kind an outside tool reads, built into the program
// (data/samples/), which any working copy of the tool reads. A tool that failed on a listed file
// is asked its sample: one that reads it right (its run succeeds and its output holds the known
// value below, whatever the tool's version) works, and the listed file is damaged; one that does
// not has failed, and the files it leaves are losses of the listing.
//
// Steps: a driver asks for the sample's path when it needs the sample; the first need writes it
// into the work folder, and each later one looks that it is still the sample's bytes there (and
// writes it again when not). The cleaning of the work folder keeps the samples
// (IsControlSampleName), so each is written once.
//
// Invariants: the path holds no control character (a stay-open tool reads it on a line); where
// the work folder cannot hold the sample, it is a file in memory that our children reach as
// "/proc/<our pid>/fd/N"; safe from any thread.
#include <QString>
#include <string_view>

enum class ControlSample {
  Picture,   // a JPEG of 8 by 8 pixels whose only EXIF tag is its artist, ControlSampleArtist
  Document,  // a PDF of one page of 72 by 72 points, with one line of text in Helvetica
  Sound,     // a WAV of 20 ms of silence, 8,000 samples a second, one channel of 16 bits
  Jpeg2000,  // a JPEG 2000 code stream of 8 by 8 pixels
};

// The known values of the samples.
inline constexpr char ControlSampleArtist[] = "Tabulon control sample";
inline constexpr int ControlSamplePages = 1;
inline constexpr char ControlSampleFont[] = "Helvetica";
inline constexpr int ControlSamplePagePoints = 72;
inline constexpr int ControlSampleSamplingRate = 8000;
inline constexpr int ControlSamplePixels = 8;  // the width and height of both pictures

// The sample's bytes.
std::string_view ControlSampleBytes(ControlSample sample);
// The path a tool is given to read the sample; empty only when neither the work folder nor
// memory can hold it.
QString ControlSamplePath(ControlSample sample);
// Whether `name` is the name of a sample in the work folder ("control-sample.jpg").
bool IsControlSampleName(std::string_view name);
