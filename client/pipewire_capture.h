#pragma once
// The frames of one PipeWire video stream, read on a connection the portal
// handed over (client/screencast_portal.h). PipeWire runs its own thread: the
// sink gets a frame there once for each Want(), in PipeWire's own memory,
// which it must not keep. Until then the newest frame waits in its buffer,
// uncopied, and older ones go back to the source: a desktop sends frames only
// when the screen changes, so the last one is never lost. Ended comes on the
// thread that made the capture.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

#include "client/screen_frame.h"

struct CapturedFrame {
  int width = 0;
  int height = 0;
  int stride = 0;
  PixelOrder order = PixelOrder::BGRx;
  const uint8_t* pixels = nullptr;
};

class CPipeWireCapture : public QObject {
  Q_OBJECT
 public:
  using FrameSink = std::function<void(const CapturedFrame&)>;

  // Takes `pipeWireFd` over, closed with the capture.
  CPipeWireCapture(int pipeWireFd, uint node, FrameSink sink, QObject* parent);
  // Stops the stream; no frame reaches the sink after it returns.
  ~CPipeWireCapture() override;

  // Connects to the source; false (Ended not sent) when PipeWire cannot start.
  bool Start();
  // The sink is ready for one frame: the newest that has not been given yet,
  // at once, or else the next to come. Any thread; asks made before that
  // frame count once.
  void Want();

 Q_SIGNALS:
  // The source went, the connection broke, or its format cannot be read.
  void Ended();

 private:
  struct Stream;
  std::unique_ptr<Stream> m_stream;
};
