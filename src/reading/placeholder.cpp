// replaced as soon as this layer has code of its own
