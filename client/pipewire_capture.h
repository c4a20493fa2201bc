#pragma once
// The frames of one PipeWire video stream, read on a connection the portal
// handed over (client/screencast_portal.h). PipeWire runs its own thread:
// each frame is given to the sink there, as it comes, in memory the sink must
// not keep; Ended comes on the thread that made the capture.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

struct CapturedFrame {
  int width = 0;
  int height = 0;
  int stride = 0;
  // 4 bytes a pixel, in memory order B, G, R, then alpha or padding.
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

 Q_SIGNALS:
  // The source went, the connection broke, or its format cannot be read.
  void Ended();

 private:
  struct Stream;
  std::unique_ptr<Stream> m_stream;
};
