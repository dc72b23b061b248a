#pragma once
#include "param_group.hpp"
#include "text_input.hpp"
#include "text_output.hpp"
