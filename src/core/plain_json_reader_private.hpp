// PlainJsonReaderTesting: what tests may do to the plain JSON reading beyond its interface.
#pragma once

namespace plotloom {

struct PlainJsonReaderTesting {
  // Makes the plain reading use vectors of at most `bits` (512, 256 or 128), as far as the
  // processor has them, so that every way it may take can be tried; returns the width now in use.
  static int useVectorWidth(int bits);
};

}  // namespace plotloom
