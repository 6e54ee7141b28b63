#pragma once
// One body per point count: loops over the points of a LOS written for a count fixed at compile
// time, chosen once per scan line from the count it carries.

#include "common/Constants.h"

#include <cstdint>

// Calls fnBody.template operator()<P>() with P = nPoints when nPoints is nFrom ..
// MAX_POINTS_PER_LOS (nFrom 0 or 1) and returns true; any other count calls nothing and returns
// false.
template <uint32_t FROM = 1, typename Body> bool WithPointCount(uint32_t nPoints, Body&& fnBody)
{
    static_assert(MAX_POINTS_PER_LOS == 5, "one case per point count");
    static_assert(FROM <= 1, "counts from 0 or 1");
    switch (nPoints)
    {
    case 0:
        if constexpr (FROM == 0)
        {
            fnBody.template operator()<0>();
            return true;
        }
        return false;
    case 1:
        fnBody.template operator()<1>();
        return true;
    case 2:
        fnBody.template operator()<2>();
        return true;
    case 3:
        fnBody.template operator()<3>();
        return true;
    case 4:
        fnBody.template operator()<4>();
        return true;
    case 5:
        fnBody.template operator()<5>();
        return true;
    default:
        return false;
    }
}
