// The system's sound output: plays a sound image's declared data through Qt Multimedia on the
// default output device (PulseAudio on Linux). Without a sound server it stays silent and the
// program goes on.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <memory>

#include "synth/extra.h"
#include "synth/panel.h"
#include "ui/playback.h"

class QAudioSink;

namespace pelqor::ui {

class QtSoundOutput : public QObject, public SoundOutput, public PlaybackControl {
 public:
  QtSoundOutput();
  ~QtSoundOutput() override;

  // Starts playing the data that the image's header declares, straight from the image in
  // memory, and returns at once; a sound still playing stops and this one takes its place.
  void PlayImage(const SoundBuffer& image) override;

  // Runs the event loop until the sound last started has left the device (or nothing plays).
  void WaitUntilHeard();

  // Stops any sound and lets the sound server's client finish its work; quitting right after
  // a stop otherwise sometimes aborts inside the client library.
  void Shutdown();

  bool Playing() const;

  // What the compare window shows and stops (playback.h).
  bool SoundAvailable() const override;
  const SoundBuffer* PlayingImage() const override;
  int64_t ElapsedMicroseconds() const override;
  void Stop() override;

 private:
  const SoundBuffer* image_ = nullptr;  // the image last started
  std::unique_ptr<QAudioSink> sink_;
  QBuffer source_;
  QByteArray data_;  // refers to the image's memory, no copy
  bool unavailable_ = false;
};

}  // namespace pelqor::ui
