#pragma once

#include "engine/DoubleBuffered.h"

#include <vector>

// A double-buffered vector (see DoubleBuffered): commits spin while readers are inside. The engine's input lists,
// beat lists and automation curves use it.
template <class T> class DoubleBufferedVector : public DoubleBuffered<std::vector<T>, CommitWait::Spin>
{
};
