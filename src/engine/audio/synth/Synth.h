#pragma once
// The synthesis toolkit in one include: oscillators, noise, envelopes, filters and mixing.
#include "engine/audio/synth/Envelope.h"
#include "engine/audio/synth/Filter.h"
#include "engine/audio/synth/Noise.h"
#include "engine/audio/synth/Oscillator.h"
#include "engine/audio/synth/SoundBuffer.h"
