import { Paper, Stack, Text, Title } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { get } from '../../api/client';
import { useProductInfo } from '../../shell/Layout';
import { QueryState } from './common';
import { Updater } from './Updater';

export default function About() {
  const about = useQuery({ queryKey: ['about'], queryFn: () => get<{ appName: string; developerName: string; developerRole: string }>('/api/about') });
  const info = useProductInfo();
  return (
    <Stack>
      <Title order={2}>About</Title>
      <QueryState q={about} />
      <Paper withBorder p="md" maw={560}>
        <Title order={4}>{about.data?.appName ?? info.data?.app_name}</Title>
        <Text>Versi {info.data?.version}</Text>
        <Text>{info.data?.bpr_name}</Text>
        <Text mt="md" size="sm" c="dimmed">{about.data?.developerName} — {about.data?.developerRole}</Text>
      </Paper>
      <Updater />
    </Stack>
  );
}
