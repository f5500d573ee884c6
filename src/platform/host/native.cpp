// Placeholder until the simulated machine lands.
#include "platform/native.h"
