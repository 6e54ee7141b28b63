/*
 * Defines reciprocal angle factors: 180 times DEG_TO_RAD gives 3.14159265359.
 */
#include "common/Constants.h"

const double DEG_TO_RAD = 3.14159265359 / 180.0;
const double RAD_TO_DEG = 180.0 / 3.14159265359;
