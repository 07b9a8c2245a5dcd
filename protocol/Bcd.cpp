// BCD number codec.
