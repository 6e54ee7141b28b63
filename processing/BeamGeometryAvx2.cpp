// The geometry's vector path for AVX2 with FMA (four lines of sight at once); this file is compiled
// for that instruction set (CMakeLists.txt), and BeamGeometry.cpp calls it only on a processor that
// runs it.

#include "processing/BeamGeometryPaths.h"
#include "processing/GeometryLanes.h"

void geometry_avx2::ComputeChunk(const uint8_t* pRawAz, uint32_t nLos,
                                 const BeamGeometryParams& params, const ElevationMirror& elevation,
                                 LosGeometryChunk& chunk)
{
    ComputeChunkOnLanes(pRawAz, nLos, params, elevation, chunk);
}

void geometry_avx2::ComputeTangents(const uint8_t* pDegrees, uint32_t nCount, float* pTangents)
{
    ComputeTangentsOnLanes(pDegrees, nCount, pTangents);
}
