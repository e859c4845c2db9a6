#include "colour/tables/select.h"
#include <gtest/gtest.h>
