#include "colour/context/lutcontext.h"
#include <gtest/gtest.h>
