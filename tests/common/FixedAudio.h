#pragma once
// A machine with or without a sound output device, as a test wants it.
#include <memory>

#include "core/Session.h"

namespace torvel::test {

class FixedAudio : public AudioOutputProbe {
 public:
  explicit FixedAudio(bool present) : present_(present) {}
  bool HasAudioOutput() override { return present_; }

 private:
  bool present_;
};

inline std::shared_ptr<AudioOutputProbe> Audio(bool present) { return std::make_shared<FixedAudio>(present); }

}  // namespace torvel::test
