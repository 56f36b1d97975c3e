/*
 * The global Row and the nested Epsilon::Row are different types.
 */
#include "Epsilon.h"

using Progress = Scanner::Progress;

struct Row;

class Epsilon::Row {};
