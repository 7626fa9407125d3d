/*
 * Gives the container interface's virtual destructor its one out-of-line definition.
 */
#include "blocks/PTBlockContainerBase.h"

PTBlockContainerBase::~PTBlockContainerBase() = default;
