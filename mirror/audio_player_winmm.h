#pragma once
// The wave output of the Windows program (waveOut through the wave mapper).
#include <memory>

#include "mirror/wave_out.h"

std::unique_ptr<WaveOutDevice> make_winmm_wave_out();
