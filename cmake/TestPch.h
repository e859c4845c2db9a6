// The test programs' precompiled header: GoogleTest and the standard
// headers most tests include (qz_test_pch in cmake/QzPch.cmake).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
