#pragma once
#include "textio/param_group.hpp"
#include "textio/text_input.hpp"
#include "textio/text_output.hpp"
