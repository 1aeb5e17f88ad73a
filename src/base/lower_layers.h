#pragma once
// The ground layers (common/, platform/) look up nothing above them: the texts they show, the
// questions they ask and the stop requests they follow are handed to them here. Called by
// UnscrambleTextTable, so that every run and every program that makes the text table readable
// has them connected.
void ConnectLowerLayers();
