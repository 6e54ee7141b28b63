#pragma once
// The vector paths of the beam geometry, one pair of functions per instruction set
// (BeamGeometryAvx2.cpp, BeamGeometryAvx512.cpp, built from GeometryLanes.h). Only
// BeamGeometry.cpp calls them, and only on a processor that runs them.

#include "processing/BeamGeometry.h"

#include <cstdint>

namespace geometry_avx2
{
void ComputeChunk(const uint8_t* pRawAz, uint32_t nLos, const BeamGeometryParams& params,
                  const ElevationMirror& elevation, LosGeometryChunk& chunk);
void ComputeTangents(const uint8_t* pDegrees, uint32_t nCount, float* pTangents);
} // namespace geometry_avx2

namespace geometry_avx512
{
void ComputeChunk(const uint8_t* pRawAz, uint32_t nLos, const BeamGeometryParams& params,
                  const ElevationMirror& elevation, LosGeometryChunk& chunk);
void ComputeTangents(const uint8_t* pDegrees, uint32_t nCount, float* pTangents);
} // namespace geometry_avx512
